// The story setup page's command sequences: drafting the story bible from the
// outline, regenerating single entries, and the final step that stores the
// draft and the chapter skeletons.
import { aiApi, bibleApi, cancelAiRequest, chapterApi, stoppable, type StoppableCall } from '../../api/commands';
import { errorText, handleProviderNotConfigured, isCancelled, needsWork, shown, type Navigate } from '../../api/errors';
import type { CharacterSeed, TimelineSeed, WorldSeed } from '../../api/types';
import { feedback, type Feedback } from '../../lib/feedback';
import type { SetFields } from '../../lib/fields';
import { useChapterStore } from '../../store/chapter';
import { useJobSlotStore } from '../../store/jobSlot';
import type { Project } from '../../api/types';
import type { JobResult } from '../../store/jobSlot';
import {
  characterOf,
  entryKey,
  nameCheck,
  normalizeDraft,
  renamePlan,
  settingRequest,
  setupBusy,
  type Draft,
  type EntryValues,
  type Kind,
  type Pending,
  type SetupEvent,
  type SetupPage,
} from './logic';

type Dispatch = (e: SetupEvent | SetFields<SetupPage>) => void;

export const SETUP_SLOT = 'setup:suggest';

/** A failure is reported; a stop says nothing. */
export function showSetupError(e: unknown, navigate: Navigate, fb: Feedback = feedback()): void {
  if (isCancelled(e)) return;
  if (!handleProviderNotConfigured(e, navigate, fb)) fb.message.error(errorText(e));
}

// The request of the whole draft in the slot, which "停止" cancels.
let draftRequest: string | null = null;

/** The whole draft in the background slot; a second start while one runs is ignored. */
export function startDraft(projectId: number, pending: Pending): void {
  if (useJobSlotStore.getState().running[SETUP_SLOT]) return;
  void useJobSlotStore.getState().run(SETUP_SLOT, () => {
    const call = stoppable((id) => aiApi.aiSuggestSettings(settingRequest(projectId, pending), id));
    draftRequest = call.requestId;
    return call.result;
  });
}

/** "停止" while the whole draft is written: its transfer is dropped. */
export function stopDraft(): void {
  if (draftRequest && useJobSlotStore.getState().running[SETUP_SLOT]) cancelAiRequest(draftRequest);
}

/** Takes the slot's draft, also one that came while the page was away. */
export function takeDraft(result: JobResult, dispatch: Dispatch, navigate: Navigate, fb: Feedback = feedback()): void {
  useJobSlotStore.getState().clear(SETUP_SLOT);
  if (result.ok) dispatch({ type: 'set', fields: { draft: normalizeDraft(result.value) } });
  else showSetupError(result.error, navigate, fb);
}

const orNull = (s: string) => (s.trim() === '' ? null : s);

type Entry = CharacterSeed | WorldSeed | TimelineSeed;

/** A character's card anew (it keeps its name), a worldbuilding or a timeline entry anew. */
function redraftCall(projectId: number, kind: Kind, entry: Entry): StoppableCall<Entry> {
  if (kind === 'character') {
    const c = entry as CharacterSeed;
    return stoppable((id) =>
      aiApi.aiGenerateCharacter({ project_id: projectId, name: c.name, hint: orNull(c.one_liner) }, id).then((card) => characterOf(card, c.name)),
    );
  }
  if (kind === 'world') {
    const w = entry as WorldSeed;
    return stoppable((id) =>
      aiApi
        .aiGenerateWorldbuilding({ project_id: projectId, term: w.term, hint: orNull(w.description) }, id)
        .then((e) => ({ category: e?.category ?? '', term: e?.term ?? '', description: e?.description ?? '' })),
    );
  }
  const t = entry as TimelineSeed;
  return stoppable((id) =>
    aiApi
      .aiGenerateTimelineEvent({ project_id: projectId, label: orNull(t.time_label), hint: orNull(t.event) }, id)
      .then((e) => ({ time_label: e?.time_label ?? '', event: e?.event ?? '' })),
  );
}

/** "AI 重生这条": one entry drafted anew; a second press on the spinning entry stops it. */
export async function redraftEntry(
  s: SetupPage,
  projectId: number,
  kind: Kind,
  index: number,
  dispatch: Dispatch,
  navigate: Navigate,
  fb: Feedback = feedback(),
): Promise<void> {
  if (s.redraft) {
    if (s.redraft.key === entryKey(kind, index)) cancelAiRequest(s.redraft.requestId);
    return;
  }
  if (!s.draft || setupBusy(s)) return;
  const entry: Entry =
    kind === 'character' ? s.draft.characters[index] : kind === 'world' ? s.draft.worldbuilding[index] : s.draft.timeline[index];
  if (kind === 'character' && (entry as CharacterSeed).name.trim() === '') return void fb.message.warning('先给角色起个名，再让 AI 重生');
  if (kind === 'world' && (entry as WorldSeed).term.trim() === '') return void fb.message.warning('先填词条名，再让 AI 重生');
  const call = redraftCall(projectId, kind, entry);
  const { requestId } = call;
  dispatch({ type: 'set', fields: { redraft: { key: entryKey(kind, index), requestId } } });
  try {
    dispatch({ type: 'redrafted', requestId, kind, index, entry: await call.result });
  } catch (e) {
    dispatch({ type: 'redrafted', requestId, kind, index });
    showSetupError(e, navigate, fb);
  }
}

/** The editor's values into the draft; a one-character old name is not replaced in the outline, which the page says. */
export function saveEntry(s: SetupPage, values: EntryValues, dispatch: Dispatch, fb: Feedback = feedback()): void {
  const e = s.editor;
  if (e && s.draft && e.kind === 'character' && e.index !== null) {
    const plan = renamePlan(s.draft.characters[e.index].name, typeof values.name === 'string' ? values.name : '');
    if (plan.kind === 'warn') fb.message.warning(`旧名「${plan.old}」只有一个字，大纲里的旧名不会自动替换`);
  }
  dispatch({ type: 'saveEditor', values });
}

/**
 * Stores the draft (when given) and makes the chapters of the outline; true
 * when both are done. Entries stored before a failed chapter step stay.
 */
export const finishSetup = (projectId: number, draft: Draft | null, outline: string, fb: Feedback = feedback()): Promise<boolean> =>
  shown(async () => {
    if (draft) {
      const r = await bibleApi.createBibleFromDraft(projectId, draft);
      fb.message.success(`已存入设定集：角色 ${r.characters} · 世界观 ${r.worldbuilding} · 时间线 ${r.timeline}`);
    }
    const n = await chapterApi.createChaptersFromOutline(projectId, outline);
    useChapterStore.getState().clear();
    fb.message.success(`已生成 ${n} 个章节骨架`);
  }, fb);

/** The last step: with or without the draft, the chapters of the outline, then the workspace. */
export async function finishStep(
  project: Project | null,
  s: SetupPage,
  save: boolean,
  dispatch: Dispatch,
  navigate: Navigate,
  outline?: string,
  fb: Feedback = feedback(),
): Promise<void> {
  if (needsWork(project, navigate, fb)) return;
  const text = outline ?? s.pending?.outlineText ?? '';
  dispatch({ type: 'set', fields: { finishing: save ? 'save' : 'skip' } });
  const done = await finishSetup(project.id, save && s.draft ? s.draft : null, text, fb);
  dispatch({ type: 'set', fields: { finishing: null } });
  if (done) navigate('/workspace');
}

/** "存入设定集 → 生成章节": names missing from the outline are asked about first. */
export function saveAndFinish(project: Project | null, s: SetupPage, dispatch: Dispatch, navigate: Navigate): void {
  if (!s.draft) return;
  const found = nameCheck(s.pending?.outlineText ?? '', s.draft.characters);
  if (found.length === 0) return void finishStep(project, s, true, dispatch, navigate);
  dispatch({ type: 'set', fields: { rows: found } });
}

/** The name check's answer: back (null), or the outline to go on with. */
export function closeNameCheck(project: Project | null, s: SetupPage, outline: string | null, dispatch: Dispatch, navigate: Navigate): void {
  dispatch({ type: 'set', fields: { rows: null } });
  if (outline === null) return;
  dispatch({ type: 'outline', outlineText: outline });
  void finishStep(project, s, true, dispatch, navigate, outline);
}
