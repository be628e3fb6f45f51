// The story bible's command sequences with their messages: loading, saving
// and deleting entries, renaming a character across the work, AI drafts and
// the check of written chapters.
import { aiApi, bibleApi, cancelAiRequest, chapterApi, newRequestId, stoppable, storyboardApi, type SettingDraftInput } from '../../api/commands';
import { errorText, handleProviderNotConfigured, isCancelled, shown, type Navigate } from '../../api/errors';
import type {
  CharacterInput,
  CharacterPromptRequest,
  TimelineInput,
  VoiceDraftRequest,
  WorldbuildingInput,
} from '../../api/records';
import type { Chapter, Character, Project, TimelineEvent, TtsVoice, Worldbuilding } from '../../api/types';
import { features } from '../../lib/features';
import type { SetFields } from '../../lib/fields';
import { confirmDeletion, feedback, type Feedback } from '../../lib/feedback';
import { useChapterStore } from '../../store/chapter';
import type { LatestRequest } from '../../hooks/useLatestRequest';
import {
  aiFillMessage,
  checkReport,
  checkStoppedReport,
  joinChapterTexts,
  keptFindings,
  mergeCard,
  normalizeDraft,
  renameMessage,
  ONE_CHAR_WARNING,
  codePoints,
  fillVoiceRequestId,
  withoutEmpty,
  type BiblePage,
  type BiblePageEvent,
  type BibleKind,
  type CharacterCard,
  type CharacterForm,
  type CheckChapter,
  type CheckEvent,
  type DraftEvent,
  type DraftState,
  type EditorState,
  type SettingDraft,
} from './logic';

/** A failed AI call: the provider dialog when none is set up, else its text; a stop says nothing. */
export function reportAiFailure(e: unknown, navigate: Navigate, fb: Feedback = feedback()): void {
  if (isCancelled(e)) return;
  if (!handleProviderNotConfigured(e, navigate, fb)) fb.message.error(errorText(e));
}

export interface BibleLists {
  characters: Character[];
  world: Worldbuilding[];
  timeline: TimelineEvent[];
}

export const loadBible = (projectId: number): Promise<BibleLists> =>
  Promise.all([bibleApi.listCharacters(projectId), bibleApi.listWorldbuilding(projectId), bibleApi.listTimeline(projectId)]).then(
    ([c, w, t]) => ({ characters: c ?? [], world: w ?? [], timeline: t ?? [] }),
  );

/** The voice catalogue; empty when it cannot be read. */
export const loadVoices = (): Promise<TtsVoice[]> => aiApi.listTtsVoices().then((v) => v ?? [], () => []);

/** Rewrites the old name everywhere in the work; the workspace reads its chapters afresh. */
export function renameEverywhere(projectId: number, oldName: string, newName: string, fb: Feedback = feedback()): Promise<boolean> {
  return shown(async () => {
    const r = await bibleApi.syncCharacterRename(projectId, oldName, newName);
    useChapterStore.getState().clear();
    fb.message.success(renameMessage(r));
  }, fb);
}

export async function deleteEntry(kind: BibleKind, id: number, fb: Feedback = feedback()): Promise<boolean> {
  const remove = { character: bibleApi.deleteCharacter, worldbuilding: bibleApi.deleteWorldbuilding, timeline: bibleApi.deleteTimeline }[kind];
  if (!(await shown(() => remove(id), fb))) return false;
  fb.message.success('已删除');
  return true;
}

/** A character card with the fields kept beside the card (image prompt, voice). */
export async function saveCharacter(
  existing: Character | null,
  input: CharacterInput,
  extra: { imagePrompt: string; voiceId: string; voiceStyle: string },
): Promise<void> {
  let id: number;
  if (existing) {
    await bibleApi.updateCharacter(existing.id, input);
    id = existing.id;
  } else {
    id = await bibleApi.createCharacter(input);
  }
  await storyboardApi.setCharacterImagePrompt(id, extra.imagePrompt.trim());
  await storyboardApi.setCharacterVoice(id, extra.voiceId.trim());
  await storyboardApi.setCharacterVoiceStyle(id, extra.voiceStyle.trim());
}

export const saveWorldbuilding = (id: number | null, input: WorldbuildingInput) =>
  id !== null ? bibleApi.updateWorldbuilding(id, input) : bibleApi.createWorldbuilding(input).then(() => null);

export const saveTimeline = (id: number | null, input: TimelineInput) =>
  id !== null ? bibleApi.updateTimeline(id, input) : bibleApi.createTimeline(input).then(() => null);

/** The work's chapters, for drafting settings from what is written and for the check. */
export const chaptersOf = (projectId: number): Promise<Chapter[]> => chapterApi.listChapters(projectId).then((l) => l ?? []);

/** The review's findings of one chapter that the check of written chapters keeps. */
export const chapterFindings = (projectId: number, chapterId: number, requestId?: string) =>
  aiApi.aiReviewChapter({ project_id: projectId, chapter_id: chapterId }, requestId).then((items) => keptFindings(items));

/** The chapters the check offers, all of them checked. */
export function loadCheckChapters(projectId: number, dispatch: (e: CheckEvent) => void, written: (list: Chapter[]) => CheckChapter[]): void {
  chaptersOf(projectId).then((list) => dispatch({ type: 'chapters', chapters: written(list) }), () => {});
}

/**
 * Checks the chosen chapters one by one (a failed chapter is skipped). The
 * answer stops the run: the chapter being checked drops its transfer and
 * no further chapter is asked.
 */
export function runBibleCheck(
  projectId: number,
  chosen: readonly CheckChapter[],
  dispatch: (e: CheckEvent) => void,
  onFinished: () => void,
  fb: Feedback = feedback(),
): () => void {
  let stopped = false;
  let current: string | null = null;
  dispatch({ type: 'started', total: chosen.length });
  void (async () => {
    const kept: Array<{ chapter: CheckChapter; findings: Awaited<ReturnType<typeof chapterFindings>> }> = [];
    let done = 0;
    for (const chapter of chosen) {
      if (stopped) break;
      current = newRequestId();
      let result = null;
      try {
        const findings = await chapterFindings(projectId, chapter.id, current);
        if (findings.length > 0) kept.push((result = { chapter, findings }));
      } catch {
        /* a failed chapter is skipped */
      }
      if (stopped) break;
      done++;
      dispatch({ type: 'chapterDone', result });
    }
    current = null;
    dispatch({ type: 'ended' });
    if (stopped) return void fb.message.info(checkStoppedReport(done, chosen.length));
    onFinished();
    fb.message.success(checkReport(kept));
  })();
  return () => {
    if (stopped) return;
    stopped = true;
    if (current) cancelAiRequest(current);
  };
}

/** Appends the draft's entries; true when stored. */
export function storeDraft(projectId: number, draft: SettingDraftInput, fb: Feedback = feedback()): Promise<boolean> {
  return shown(async () => {
    const r = await bibleApi.createBibleFromDraft(projectId, draft);
    fb.message.success(`已追加存入：角色 ${r?.characters ?? 0} · 世界观 ${r?.worldbuilding ?? 0} · 时间线 ${r?.timeline ?? 0}（新增，不覆盖已有）`);
  }, fb);
}

// ---- AI drafting: each answer is shown for review before anything is stored

/**
 * "生成" / "从章节提取" / "重新生成" of the draft dialog: setting seeds from an
 * idea, or extracted from the written text, under a request id that "停止"
 * and closing the dialog cancel.
 */
export async function writeDraft(
  project: Project,
  s: DraftState,
  kinds: BibleKind[],
  dispatch: (e: DraftEvent | SetFields<DraftState>) => void,
  navigate: Navigate,
  fb: Feedback = feedback(),
): Promise<void> {
  if (s.requestId) return;
  if (kinds.length === 0) return void fb.message.warning('请至少勾选一个生成类别（角色 / 世界观 / 时间线）');
  const requestId = newRequestId();
  let request: (id: string) => Promise<unknown>;
  if (s.mode === 'extract') {
    dispatch({ type: 'set', fields: { requestId } });
    let text = '';
    try {
      text = joinChapterTexts(await chaptersOf(project.id));
    } catch (e) {
      dispatch({ type: 'answered', requestId });
      return void fb.message.error(errorText(e));
    }
    if (text.trim() === '') {
      dispatch({ type: 'answered', requestId });
      return void fb.message.warning('当前作品还没有正文，无法提取；可改用「凭灵感生成」');
    }
    request = (id) => aiApi.aiExtractSettings({ project_id: project.id, text, kinds }, id);
  } else {
    const premise = s.premise.trim();
    if (!premise) return void fb.message.warning('请先填写一句话设定 / 创作灵感');
    dispatch({ type: 'set', fields: { requestId } });
    request = (id) => aiApi.aiSuggestSettings(withoutEmpty({ project_id: project.id, premise, genre: project.genre, kinds }), id);
  }
  try {
    const answer = await request(requestId);
    dispatch({ type: 'answered', requestId, draft: normalizeDraft(answer as Partial<SettingDraft>) });
  } catch (e) {
    dispatch({ type: 'answered', requestId });
    reportAiFailure(e, navigate, fb);
  }
}

/** "停止", and closing the dialog, end the draft it waits for. */
export function stopDraft(s: DraftState, dispatch: (e: DraftEvent | SetFields<DraftState>) => void): void {
  if (!s.requestId) return;
  cancelAiRequest(s.requestId);
  dispatch({ type: 'answered', requestId: s.requestId });
}

export interface CardFill {
  projectId: number;
  name: string;
  hint: string;
  form: CharacterForm;
}

/**
 * "AI 补全角色卡": the card, then its image prompt and voice; a second press
 * (or closing the editor) stops it. The answer is the form merged with the
 * card and what came of the prompt and the voice, or null.
 */
export async function fillCard(
  f: CardFill,
  dispatch: (e: SetFields<EditorState>) => void,
  navigate: Navigate,
  fb: Feedback = feedback(),
): Promise<{ form: CharacterForm; prompt: string; voice: string } | null> {
  const requestId = newRequestId();
  dispatch({ type: 'set', fields: { filling: requestId } });
  try {
    let card: CharacterCard;
    try {
      card = ((await aiApi.aiGenerateCharacter(withoutEmpty({ project_id: f.projectId, name: f.name, hint: f.hint }), requestId)) ??
        {}) as CharacterCard;
    } catch (e) {
      reportAiFailure(e, navigate, fb);
      return null;
    }
    const [prompt, voice] = await Promise.allSettled([
      aiApi.aiGenerateCharacterPrompt(
        withoutEmpty({ project_id: f.projectId, name: f.name, appearance: card.appearance, traits: card.traits }),
        requestId,
      ),
      recommendVoice(
        withoutEmpty({
          name: f.name,
          role: card.role,
          one_liner: card.one_liner,
          appearance: card.appearance,
          personality: card.personality,
          traits: card.traits,
        }),
        fillVoiceRequestId(requestId),
      ),
    ]);
    // Stopped while the prompt or the voice was asked for: the card is not put in either.
    if ([prompt, voice].some((r) => r.status === 'rejected' && isCancelled(r.reason))) return null;
    const p = prompt.status === 'fulfilled' && typeof prompt.value === 'string' ? prompt.value.trim() : '';
    const vo = voice.status === 'fulfilled' && typeof voice.value === 'string' ? voice.value.trim() : '';
    if (prompt.status === 'rejected') console.warn('出图提示词生成失败', prompt.reason);
    if (voice.status === 'rejected') console.warn('音色推荐失败', voice.reason);
    fb.message.success(aiFillMessage(!!p, !!vo));
    return { form: mergeCard(f.form, card), prompt: p, voice: vo };
  } finally {
    dispatch({ type: 'set', fields: { filling: null } });
  }
}

/** "AI 生成" of the image prompt; a second press stops it. */
export async function makeImagePrompt(
  request: CharacterPromptRequest,
  dispatch: (e: SetFields<EditorState>) => void,
  navigate: Navigate,
  fb: Feedback = feedback(),
): Promise<void> {
  const call = stoppable((id) => aiApi.aiGenerateCharacterPrompt(request, id));
  dispatch({ type: 'set', fields: { prompting: call.requestId } });
  try {
    const p = await call.result;
    dispatch({ type: 'set', fields: { imagePrompt: p ?? '' } });
    fb.message.success('出图提示词已生成，可微调后保存');
  } catch (e) {
    reportAiFailure(e, navigate, fb);
  } finally {
    dispatch({ type: 'set', fields: { prompting: null } });
  }
}

/** A voice for the drafted card; empty while the voices switch of lib/features is off. */
export const recommendVoice = (request: VoiceDraftRequest, requestId?: string) =>
  features.voices ? aiApi.aiRecommendVoiceForDraft(request, requestId) : Promise.resolve('');

export interface EntrySave {
  kind: BibleKind;
  entry: Character | Worldbuilding | TimelineEvent | null;
  projectId: number;
  values: Record<string, unknown>;
  extra: { imagePrompt: string; voiceId: string; voiceStyle: string };
}

/**
 * Stores the editor's entry; true when stored, with "已保存" or "已创建". A
 * character whose name changed is handed to `onRenamed` after it is stored.
 */
export async function storeEntry(e: EntrySave, onRenamed: (oldName: string, newName: string) => void, fb: Feedback = feedback()): Promise<boolean> {
  const v = e.values;
  const existing = e.entry !== null;
  try {
    if (e.kind === 'character') {
      const f = v as unknown as CharacterForm;
      const c = e.entry as Character | null;
      const input = {
        project_id: e.projectId,
        name: f.name.trim(),
        role: f.role,
        one_liner: f.one_liner ?? '',
        traits: f.traits ?? [],
        appearance: f.appearance ?? '',
        personality: f.personality ?? '',
        relations: f.relations ?? '',
        notes: f.notes ?? '',
      };
      await saveCharacter(c, input, e.extra);
      const oldName = c?.name.trim() ?? '';
      if (c && oldName && input.name && oldName !== input.name) onRenamed(oldName, input.name);
    } else if (e.kind === 'worldbuilding') {
      const input = { project_id: e.projectId, category: String(v.category ?? ''), term: String(v.term ?? ''), description: String(v.description ?? '') };
      await saveWorldbuilding(e.entry?.id ?? null, input);
    } else {
      await saveTimeline(e.entry?.id ?? null, { project_id: e.projectId, time_label: String(v.time_label ?? ''), event: String(v.event ?? '') });
    }
  } catch (err) {
    fb.message.error(errorText(err));
    return false;
  }
  fb.message.success(existing ? '已保存' : '已创建');
  return true;
}

type PageDispatch = (e: BiblePageEvent<BibleLists> | SetFields<BiblePage<BibleLists>>) => void;

/** The page's lists read again; only the newest read's answer is shown. */
export function reloadBible(projectId: number, latest: LatestRequest, dispatch: PageDispatch, fb: Feedback = feedback()): void {
  dispatch({ type: 'set', fields: { loading: true } });
  latest(
    loadBible(projectId),
    (lists) => dispatch({ type: 'loaded', lists }),
    (e) => {
      dispatch({ type: 'loaded' });
      fb.message.error(errorText(e));
    },
  );
}

/** A renamed character: offers to rewrite the old name across the work (not for a one-character name). */
export function offerRename(projectId: number, oldName: string, newName: string, reload: () => void, fb: Feedback = feedback()): void {
  if (codePoints(oldName) < 2) return void fb.message.warning(ONE_CHAR_WARNING(oldName));
  fb.confirm({
    title: `把作品里的「${oldName}」都改成「${newName}」？`,
    content:
      '角色卡已保存。章节标题、章纲、摘要、已写正文、其他设定和分镜里还写着旧名，不改的话 AI 续写仍会用旧名。正文被改的章节会先存一份「改名前」版本，可在版本历史里恢复。',
    okText: '全部替换',
    cancelText: '只改角色卡',
    onOk: async () => {
      if (await renameEverywhere(projectId, oldName, newName, fb)) reload();
    },
  });
}

/** Asks, then deletes the entry; `onDeleted` after it is gone. */
export function confirmDeleteEntry(kind: BibleKind, entry: Character | Worldbuilding | TimelineEvent, onDeleted: () => void, fb: Feedback = feedback()): void {
  const name =
    kind === 'character' ? (entry as Character).name : kind === 'worldbuilding' ? (entry as Worldbuilding).term : (entry as TimelineEvent).event;
  confirmDeletion(fb, { title: `删除「${name}」？` }, () => deleteEntry(kind, entry.id, fb), onDeleted);
}

/** Ends the AI requests an editor or dialog still waits for (its stop, or its closing). */
export function stopRequests(...requestIds: Array<string | null>): void {
  for (const id of requestIds) if (id) cancelAiRequest(id);
}
