// The assistant panel's command sequences (snippets, whole chapters, checks,
// repairs, adoption) and the application-wide candidate run (start, stop,
// stop someone else's run, adopt one candidate), with their messages.
import { aiApi, bibleApi, cancelAiRequest, chapterApi, complianceApi, newRequestId, stoppable, usageApi } from '../../api/commands';
import { errorText, handleProviderNotConfigured, isCancelled, type Navigate } from '../../api/errors';
import { listen } from '../../api/invoke';
import { feedback, type Feedback } from '../../lib/feedback';
import type { SetFields } from '../../lib/fields';
import type { Selection } from '../../slots/workspace';
import {
  INITIAL_CANDIDATES,
  useAiOutputStore,
  inProgress,
  useCandidatesStore,
  type Candidate,
  type CandidatesProgress,
} from './store';
import {
  BUSY_WARNING,
  holderText,
  CANDIDATES_EVENT,
  NO_CHAPTER_WARNING,
  adoptedToast,
  candidatesRequest,
  checkRequest,
  complianceScope,
  chapterRequest,
  checkRefusal,
  failureFields,
  planAdopt,
  planSnippet,
  readResult,
  reviseRequest,
  stopNotSentText,
  type CheckKind,
  type ConflictItem,
  type FindingsState,
  type PanelEvent,
  type PanelState,
  type ReviewItem,
  type SnippetInput,
} from './logic';

type Dispatch = (e: PanelEvent | SetFields<PanelState>) => void;

// ---- the assistant panel ----

const output = () => useAiOutputStore.getState();

/** A failed AI call: the provider dialog when none is set up, else the error text. */
export function reportAiError(e: unknown, navigate: Navigate, fb: Feedback = feedback()): void {
  if (!handleProviderNotConfigured(e, navigate, fb)) fb.message.error(errorText(e));
}

/** One run at a time streams into the panel's output; false, with a warning, while one does. */
function outputFree(fb: Feedback): boolean {
  if (!output().workspace.generating) return true;
  fb.message.warning(BUSY_WARNING);
  return false;
}

/**
 * A failed run: the slot names the failure if the run is still its own. A
 * stopped run's cancel says nothing; another run's failure is not this one's.
 */
function runFailed(requestId: string, e: unknown, navigate: Navigate, fb: Feedback): void {
  if (isCancelled(e)) return;
  const mine = output().workspace.requestId === requestId;
  output().failWorkspace(requestId, errorText(e));
  if (mine) reportAiError(e, navigate, fb);
}

/** Where a run belongs, as the other works' panels name what holds the assistant. */
export interface RunPlace {
  workTitle: string;
  chapterTitle: string;
}

/** Starts a run in the output under a fresh request id, which it answers. */
function startRun(
  r: { mode: string; action: string; reviseRange?: unknown; chapterId: number | null; projectId: number },
  place: RunPlace,
  label: string,
): string {
  const requestId = newRequestId();
  output().startWorkspace({ ...r, requestId, holder: holderText(place, label) });
  return requestId;
}

/** Starts continue, polish, expand or unblock; true when it was sent. */
export function runSnippet(input: SnippetInput, navigate: Navigate, place: RunPlace, fb: Feedback = feedback()): boolean {
  if (!outputFree(fb)) return false;
  const plan = planSnippet(input);
  if ('warning' in plan) {
    fb.message.warning(plan.warning);
    return false;
  }
  const run = { mode: 'snippet', action: input.action, reviseRange: plan.reviseRange, chapterId: input.chapterId, projectId: input.projectId };
  const requestId = startRun(run, place, input.action);
  aiApi.aiGenerate(plan.request, requestId).catch((e) => runFailed(requestId, e, navigate, fb));
  return true;
}

/** "停止": ends the panel's run at once and drops its transfer at the back end. */
export function stopRun(): void {
  const requestId = output().stopWorkspace();
  if (requestId) cancelAiRequest(requestId);
}

export interface ChapterRun {
  projectId: number;
  chapterId: number | null;
  instruction: string;
  providerId: number | null;
  autoRevise: boolean;
  /** The snippet action the panel shows meanwhile. */
  action: string;
}

/** Streams a whole chapter; true when it was sent. */
export function runChapter(r: ChapterRun, navigate: Navigate, place: RunPlace, fb: Feedback = feedback()): boolean {
  if (!outputFree(fb)) return false;
  if (r.chapterId === null) {
    fb.message.warning(NO_CHAPTER_WARNING);
    return false;
  }
  const request = chapterRequest(r.projectId, r.chapterId, r.instruction, r.providerId, r.autoRevise);
  const requestId = startRun({ mode: 'chapter', action: r.action, chapterId: r.chapterId, projectId: r.projectId }, place, '生成整章');
  aiApi.aiGenerateChapter(request, requestId).catch((e) => runFailed(requestId, e, navigate, fb));
  return true;
}

export interface CheckTarget {
  projectId: number;
  chapterId: number | null;
  content: string;
  providerId: number | null;
}

/**
 * "AI 审校" or "一致性检查": the modal opens at once, loading, and takes the
 * findings; a failure closes it and is reported. A check stopped by closing
 * its modal says nothing.
 */
export function runCheck(kind: CheckKind, t: CheckTarget, dispatch: Dispatch, navigate: Navigate, fb: Feedback = feedback()): void {
  const refusal = checkRefusal(t.chapterId, t.content);
  if (refusal || t.chapterId === null) return void fb.message.warning(refusal ?? NO_CHAPTER_WARNING);
  const request = checkRequest(t.projectId, t.chapterId, t.providerId);
  const call = stoppable<ReviewItem[] | ConflictItem[] | null>((id) =>
    kind === 'review' ? aiApi.aiReviewChapter(request, id) : aiApi.aiCheckConsistency(request, id),
  );
  const { requestId } = call;
  dispatch({ type: 'checkStarted', kind, requestId });
  call.result.then(
    (items) => dispatch({ type: 'checkDone', requestId, items: items ?? [] }),
    (e) => {
      dispatch({ type: 'checkFailed', requestId });
      if (!isCancelled(e)) reportAiError(e, navigate, fb);
    },
  );
}

/** Closing the findings modal (or "停止") ends the check it still waits for. */
export function closeCheck(f: FindingsState, dispatch: Dispatch): void {
  if (f.loading && f.requestId) cancelAiRequest(f.requestId);
  dispatch({ type: 'checkClosed' });
}

/** Keeps the chapter as a version before the writer edits along the findings. */
export async function snapshotBeforeRepair(
  chapterId: number,
  dispatch: Dispatch,
  navigate: Navigate,
  fb: Feedback = feedback(),
): Promise<void> {
  dispatch({ type: 'set', fields: { snapshotting: true } });
  try {
    await chapterApi.snapshotChapter(chapterId, 'ai_revise');
    fb.message.success('已存为版本，可放心据建议修改（历史版本里可回滚）');
  } catch (e) {
    reportAiError(e, navigate, fb);
  } finally {
    dispatch({ type: 'set', fields: { snapshotting: false } });
  }
}

/** Writes a repaired chapter into the output from the findings; true when it was sent. */
export function repairChapter(
  r: { projectId: number; chapterId: number | null; conflicts: ConflictItem[]; providerId: number | null; action: string },
  navigate: Navigate,
  place: RunPlace,
  fb: Feedback = feedback(),
): boolean {
  if (!outputFree(fb)) return false;
  if (r.chapterId === null) {
    fb.message.warning(NO_CHAPTER_WARNING);
    return false;
  }
  if (r.conflicts.length === 0) return false;
  const requestId = startRun({ mode: 'chapter', action: r.action, chapterId: r.chapterId, projectId: r.projectId }, place, '一键修复');
  aiApi.aiReviseChapter(reviseRequest(r.projectId, r.chapterId, r.conflicts, r.providerId), requestId).then(
    (text) => {
      if (output().workspace.requestId !== requestId || !output().workspace.generating) return;
      output().finishWorkspace(requestId, text ?? '');
      fb.message.success('修复稿已生成，请在下方查看，确认后点「采纳为整章」替换正文');
    },
    (e) => runFailed(requestId, e, navigate, fb),
  );
  return true;
}

export interface AdoptTarget {
  chapterId: number | null;
  /** The chapter's text now. */
  content: string;
  onInsert(text: string): void;
  onReplace(text: string): Promise<void>;
  onReplaceSelection?(text: string, range: Selection): void;
}

/** Puts the output into the chapter where its run belongs, then clears it. */
export async function adoptOutput(t: AdoptTarget, navigate: Navigate, fb: Feedback = feedback()): Promise<void> {
  const plan = planAdopt(output().workspace, !!t.onReplaceSelection);
  if (!plan || t.chapterId === null) return;
  if (plan.kind === 'replace') {
    // A whole-chapter replacement keeps the text it replaces as a version first.
    if (t.content.trim() !== '') {
      try {
        await chapterApi.snapshotChapter(t.chapterId, 'ai_revise');
      } catch (e) {
        reportAiError(e, navigate, fb);
        return;
      }
    }
    await t.onReplace(plan.text);
  } else if (plan.kind === 'selection') {
    t.onReplaceSelection?.(plan.text, plan.range);
  } else {
    t.onInsert(plan.text);
  }
  fb.message.success(plan.toast);
  output().clearWorkspace();
}

const named = <T>(list: T[] | null, key: (x: T) => string | null | undefined) =>
  (list ?? []).map((x) => String(key(x) ?? '')).filter((s) => s !== '');

/**
 * The character names and worldbuilding terms the assistant brings into its
 * prompts; their loads fail silently. The answer is the cleanup that drops
 * answers for a work no longer shown.
 */
export function loadBibleChips(projectId: number, dispatch: Dispatch): () => void {
  let live = true;
  dispatch({ type: 'bible', characters: [], terms: [] });
  bibleApi.listCharacters(projectId).then(
    (l) => live && dispatch({ type: 'bible', characters: named(l, (c) => c.name) }),
    () => {},
  );
  bibleApi.listWorldbuilding(projectId).then(
    (l) => live && dispatch({ type: 'bible', terms: named(l, (w) => w.term) }),
    () => {},
  );
  return () => {
    live = false;
  };
}

// ---- the multi-candidate run ----

export interface StartOptions {
  projectId: number;
  chapterId: number;
  chapterTitle: string;
  count: number;
  instruction: string;
  /** The assistant's chosen provider; none or null: the back end's pick. */
  providerId?: number | null;
  /** True when it took the error itself (the provider dialog). */
  onError?: (error: unknown) => boolean;
}

const store = () => useCandidatesStore.getState();
/** Whether the state still belongs to the run of this id: late answers of an older one change nothing. */
const current = (requestId: string | null) => store().requestId === requestId;
const sendStop = () => void aiApi.cancelChapterCandidates().catch(() => {});

// The run whose request went out while its events could not be heard.
let deafRun: string | null = null;

/** False, and nothing happens, while a run is going. */
export async function startCandidates(o: StartOptions): Promise<boolean> {
  if (inProgress(store().status)) return false;
  const requestId = newRequestId();
  store().set({
    ...INITIAL_CANDIDATES,
    status: 'running',
    requestId,
    projectId: o.projectId,
    chapterId: o.chapterId,
    chapterTitle: o.chapterTitle,
    count: o.count,
  });
  // Every page hears the program's one run; only the page that started it takes its progress.
  const unlisten = await listen<CandidatesProgress>(CANDIDATES_EVENT, (p) => {
    const s = store();
    if (p?.requestId !== requestId || !current(requestId) || !inProgress(s.status)) return;
    const first = s.progress === null;
    s.set({ progress: p });
    // A stop pressed before the run was known to hold the slot waited for this.
    if (first && s.status === 'stopping') sendStop();
  }).catch(() => null);
  try {
    if (store().status === 'stopping') {
      // Stopped before the request left: nothing was written or counted.
      store().set({ status: 'finished', result: readResult({ cancelled: true }, o.count) });
      return true;
    }
    if (!unlisten) deafRun = requestId;
    const raw = await aiApi.aiGenerateChapterCandidates(
      candidatesRequest(o.projectId, o.chapterId, o.count, o.instruction, o.providerId ?? null),
      requestId,
    );
    if (current(requestId)) store().set({ status: 'finished', result: readResult(raw, o.count) });
  } catch (e) {
    if (current(requestId)) store().set({ status: 'error', ...failureFields(e, () => o.onError?.(e) ?? false) });
  } finally {
    unlisten?.();
  }
  return true;
}

/**
 * Only a running run can be stopped; the command then answers with what was
 * finished. The stop reaches whatever run holds the program's slot, so it is
 * sent only once this page's run is known to hold it (its first event):
 * before that the start may still be refused as busy, and another page's run
 * is not this one's to stop. A request that has not left is not sent at all.
 */
export function stopCandidates(): void {
  const s = store();
  if (s.status !== 'running') return;
  s.set({ status: 'stopping' });
  if (s.progress !== null || deafRun === s.requestId) sendStop();
}

/** After the slot-busy refusal: stops the run this page cannot see. */
export async function stopOtherRun(): Promise<void> {
  const run = store().requestId;
  try {
    await aiApi.cancelChapterCandidates();
    if (current(run)) store().set({ slotStopRequested: true });
  } catch (e) {
    if (current(run)) store().set({ error: stopNotSentText(e) });
  }
}

/** Hands one candidate to the host's adopt callback and reports the outcome. */
export async function adoptCandidate(
  candidate: Candidate,
  adopt: (chapterId: number, content: string) => Promise<unknown>,
  fb: Feedback = feedback(),
): Promise<boolean> {
  const { chapterId, requestId: run } = store();
  if (chapterId === null) return false;
  try {
    const result = await adopt(chapterId, candidate.content);
    if (current(run)) store().set({ adoptedIndex: candidate.index });
    fb.message.success(adoptedToast(result));
    return true;
  } catch (e) {
    fb.message.error(`没有替换：${errorText(e)}`);
    return false;
  }
}

/** The advertising-law check of one candidate's text. */
export const checkText = (text: string, projectId: number | null, productId: number | null) =>
  complianceApi.checkCompliance(complianceScope(text, projectId, productId), false);

/** The work's AI usage totals. */
export const workUsage = (projectId: number) => usageApi.getUsageSummary({ project_id: projectId });
