// The workspace's command sequences with their messages: the chapter list
// loader, the chapter dialog's requests, summaries, deletion and the two
// background jobs; and the free-work view memory.
import { aiApi, cancelAiRequest, chapterApi, configApi, stoppable, storyboardApi } from '../../api/commands';
import { errorText, handleProviderNotConfigured, isCancelled, showError, shown, type Navigate } from '../../api/errors';
import type { ChapterInput } from '../../api/records';
import type { Chapter, ChapterVersion, Project } from '../../api/types';
import { isFree } from '../../api/contentTypes';
import { confirmDeletion, feedback, type Feedback } from '../../lib/feedback';
import { afterNextPaint } from '../../lib/timing';
import { chapterText, claimChapterList, endSessionRestore, requestChapterList, sessionChapterId, useChapterStore, type ChapterMeta } from '../../store/chapter';
import { useCurrentWorkStore } from '../../store/currentWork';
import { useViewStore } from '../../store/view';

let loadSeq = 0;

/**
 * Reads the work's chapters into the chapter store. The open chapter stays
 * open (with its fresh record) while it is still listed; `select` names a
 * chapter to open instead; otherwise the first chapter opens. Only the newest
 * of overlapping loads is applied. Resolves with the list, or null when the
 * load failed or was overtaken. `shared` takes the answer of the request sent
 * when the work was opened (see claimChapterList).
 */
export async function loadChapters(
  projectId: number,
  select?: number,
  fb: Feedback = feedback(),
  options: { shared?: boolean } = {},
): Promise<Chapter[] | null> {
  const mine = ++loadSeq;
  const request = options.shared ? claimChapterList(projectId) : requestChapterList(projectId);
  // The workspace is up with whatever first chapters there are: the rest may
  // come, once the frame that shows them has been painted (sending and reading
  // tens of megabytes would hold it up).
  if (typeof requestAnimationFrame === 'function') afterNextPaint(request.release);
  else request.release();
  const mark = request.mark;
  const stale = () => mine !== loadSeq || useCurrentWorkStore.getState().currentProjectId !== projectId;
  const apply = (list: readonly Chapter[], partial: boolean) => {
    const store = useChapterStore.getState();
    const wanted = select ?? store.currentChapterId ?? sessionChapterId(projectId);
    store.setChapters(list, mark, partial);
    const chapters = useChapterStore.getState().chapters;
    store.setCurrentChapter(chapters.find((c) => c.id === wanted) ?? chapters[0] ?? null);
  };
  // A work opened afresh shows its first chapters while a long list is still
  // arriving; a list already shown stays until the whole new one is in.
  void request.first.then((first) => {
    if (!first || stale()) return;
    const store = useChapterStore.getState();
    const wanted = select ?? store.currentChapterId ?? sessionChapterId(projectId);
    if (store.chapters.length > 0 || (wanted !== null && !first.some((c) => c.id === wanted))) return;
    apply(first, true);
  });
  let list: Chapter[];
  try {
    list = await request.list;
  } catch (e) {
    if (mine === loadSeq) showError(e, fb);
    return null;
  }
  if (stale()) return null;
  apply(list, false);
  endSessionRestore();
  return list;
}

export interface ChapterDialogInput {
  /** The chapter being edited, or none for a new one. */
  chapter: ChapterMeta | Chapter | null;
  projectId: number;
  title: string;
  volume: string;
  /** The pre-filled title of a new chapter. */
  defaultTitle: string;
  /** The editor's chapter and text, sent in place of the stored text for the open chapter. */
  editor: { chapterId: number | null; body: string };
}

/** The chapter dialog's request; resolves with the chapter to open afterwards (the new one, or the edited one). */
export async function submitChapterDialog(input: ChapterDialogInput): Promise<number> {
  const title = input.title.trim();
  const volume = input.volume.trim();
  const c = input.chapter;
  if (c) {
    // update_chapter replaces the whole row: the text goes along unchanged,
    // read afresh when the page does not hold it.
    const content =
      input.editor.chapterId === c.id
        ? input.editor.body
        : (chapterText(c.id) ?? ('content' in c ? (c as Chapter).content : undefined) ?? (await chapterApi.getChapter(c.id)).content);
    await chapterApi.updateChapter(c.id, {
      project_id: c.project_id,
      title: title || c.title,
      volume,
      content,
      outline: c.outline,
      order_index: c.order_index,
    });
    return c.id;
  }
  const fields: ChapterInput = {
    project_id: input.projectId,
    title: title || input.defaultTitle,
  };
  if (volume) fields.volume = volume;
  return chapterApi.createChapter(fields);
}

// The view used before entering free works, kept while the page lives.
const viewMemory: { lastId: number | null; lastFree: boolean; saved: string | null } = {
  lastId: null,
  lastFree: false,
  saved: null,
};

/** Free works open in the storyboard view; leaving them brings back the view used before. */
export function applyViewMemory(project: Pick<Project, 'id' | 'content_type'> | null): void {
  if (!project || project.id === viewMemory.lastId) return;
  const free = isFree(project.content_type);
  const view = useViewStore.getState();
  if (free) {
    if (!viewMemory.lastFree) viewMemory.saved = view.editorView;
    view.setEditorView('storyboard');
  } else if (viewMemory.lastFree) {
    if (viewMemory.saved !== null) view.setEditorView(viewMemory.saved);
    viewMemory.saved = null;
  }
  viewMemory.lastId = project.id;
  viewMemory.lastFree = free;
}

/** For tests: forget the view memory. */
export function resetViewMemory(): void {
  viewMemory.lastId = null;
  viewMemory.lastFree = false;
  viewMemory.saved = null;
}

/**
 * Asks the AI for one chapter's summary and keeps it in the list; its 停止
 * cancels it by the id handed to `onStart` (a stop says nothing).
 */
export async function summarizeChapter(
  c: ChapterMeta,
  onStart: (requestId: string) => void,
  navigate: Navigate,
  fb: Feedback = feedback(),
): Promise<void> {
  const call = stoppable((requestId) => chapterApi.aiSummarizeChapter(c.id, undefined, requestId));
  onStart(call.requestId);
  try {
    const summary = await call.result;
    useChapterStore.getState().patchChapter(c.id, { summary: summary ?? '' });
    fb.message.success(`已生成「${c.title}」摘要`);
  } catch (e) {
    if (isCancelled(e)) return;
    if (!handleProviderNotConfigured(e, navigate, fb)) fb.message.error(`生成「${c.title}」摘要失败：${errorText(e)}`);
  }
}

/** 停止 of a summary asked for from a chapter's menu. */
export const stopSummary = (requestId: string) => cancelAiRequest(requestId);

/** Moves a chapter to the recycle bin and reads the list again; false when it failed. */
export async function deleteChapter(c: ChapterMeta, fb: Feedback = feedback()): Promise<boolean> {
  if (!(await shown(() => chapterApi.deleteChapter(c.id), fb))) return false;
  await loadChapters(c.project_id, undefined, fb);
  fb.message.success('已删除');
  return true;
}

/** Starts writing every chapter that has an outline and no text, in the background. */
export async function startBookGeneration(
  projectId: number,
  choice: { skipFailed: boolean; autoRevise: boolean },
  navigate: Navigate,
  fb: Feedback = feedback(),
): Promise<void> {
  try {
    await aiApi.generateAllChapters(projectId, choice.skipFailed, choice.autoRevise);
    fb.message.success('已开始后台生成全本，可继续其他操作');
  } catch (e) {
    if (!handleProviderNotConfigured(e, navigate, fb)) fb.message.error(errorText(e));
  }
}

/** Starts summarising every chapter with text and no summary, in the background. */
export async function startSummaries(projectId: number, navigate: Navigate, fb: Feedback = feedback()): Promise<void> {
  try {
    await aiApi.summarizeAllChapters(projectId);
    fb.message.success('已开始后台批量生成摘要，可继续其他操作');
  } catch (e) {
    if (!handleProviderNotConfigured(e, navigate, fb)) fb.message.error(errorText(e));
  }
}

export const listVersions = (chapterId: number) => chapterApi.listChapterVersions(chapterId).then((l) => l ?? []);

/** One version with its text, or null when it cannot be read. */
export async function readVersion(versionId: number, fb: Feedback = feedback()): Promise<ChapterVersion | null> {
  let v: ChapterVersion | null = null;
  await shown(async () => (v = await chapterApi.getChapterVersion(versionId)), fb);
  return v;
}

/** Keeps the chapter as it is stored now as a version; the editor saves its edits first. */
export async function snapshotNow(chapterId: number, flush: () => Promise<unknown>, fb: Feedback = feedback()): Promise<boolean> {
  const ok = await shown(async () => {
    await flush();
    await chapterApi.snapshotChapter(chapterId, 'manual');
  }, fb);
  if (ok) fb.message.success('已存为新版本');
  return ok;
}

/** Rolls the chapter back; the back end keeps the current text as a version first. */
export async function restoreVersion(versionId: number, flush: () => Promise<unknown>, fb: Feedback = feedback()): Promise<boolean> {
  // Edits of the last moments go into the backup, not into the void.
  const ok = await shown(async () => {
    await flush();
    await chapterApi.restoreChapterVersion(versionId);
  }, fb);
  if (ok) fb.message.success('已回滚（当前正文已自动备份）');
  return ok;
}

export const deleteVersion = (versionId: number, fb: Feedback = feedback()) =>
  shown(() => chapterApi.deleteChapterVersion(versionId), fb);

/** Asks, then rolls the chapter back to the version; `onRestored` after the editor holds it. */
export function confirmRestore(versionId: number, flush: () => Promise<unknown>, onRestored: () => Promise<void>, fb: Feedback = feedback()): void {
  fb.confirm({
    title: '回滚到此版本？',
    content: '当前正文会先自动备份为一个新版本，再用此版本覆盖；可随时再回滚。',
    okText: '回滚',
    cancelText: '取消',
    onOk: async () => {
      if (await restoreVersion(versionId, flush, fb)) await onRestored();
    },
  });
}

/** Asks, then deletes the version for good; `onDeleted` after it is gone. */
export function confirmDeleteVersion(versionId: number, onDeleted: () => void, fb: Feedback = feedback()): void {
  confirmDeletion(fb, { title: '删除此版本？', content: '该版本快照将永久删除，不可恢复。' }, () => deleteVersion(versionId, fb), onDeleted);
}

/**
 * Stores the work's writing style (and, when asked, as the default of new
 * works) and updates the current work; true when stored.
 */
export async function saveStyle(
  projectId: number,
  style: { prompt: string; sample: string; asDefault: boolean },
  fb: Feedback = feedback(),
): Promise<boolean> {
  const { prompt, sample, asDefault } = style;
  const stored = async () => {
    await storyboardApi.setProjectStylePrompt(projectId, prompt);
    await storyboardApi.setProjectStyleSample(projectId, sample);
    if (asDefault) {
      await configApi.setConfig('default_style_prompt', prompt);
      await configApi.setConfig('default_style_sample', sample);
    }
  };
  if (!(await shown(stored, fb))) return false;
  const current = useCurrentWorkStore.getState().currentProject;
  if (current && current.id === projectId) {
    useCurrentWorkStore.getState().setCurrentProject({ ...current, style_prompt: prompt, style_sample: sample });
  }
  fb.message.success(asDefault ? '已保存，并设为新作品默认文风' : '已保存写作风格');
  return true;
}

/** Asks a background job to stop; it reports its end through its progress events. */
export const stopBookGeneration = () => void aiApi.cancelGenerateAllChapters().catch(() => {});
export const stopSummaries = () => void aiApi.cancelSummarizeAllChapters().catch(() => {});
