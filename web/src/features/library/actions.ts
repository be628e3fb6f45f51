// The bookshelf's command sequences with their messages: saving a work (and
// binding its product), its cover and background music, the AI blurb.
import { aiApi, cancelAiRequest, chapterApi, productApi, projectApi, stoppable } from '../../api/commands';
import { errorText, isCancelled, shown, shownValue } from '../../api/errors';
import { platform } from '../../api/platform';
import type { ProjectInput } from '../../api/records';
import type { BlurbSuggestion, Project } from '../../api/types';
import { confirmDeletion, feedback, type Feedback } from '../../lib/feedback';
import { useChapterStore } from '../../store/chapter';
import { useCurrentWorkStore } from '../../store/currentWork';
import { useBackgroundStoryboardStore } from '../../store/storyboardSplit';
import { BGM_FILTER, COVER_FILTER } from './logic';

/** One file from the system's open dialog, or null when none was chosen. */
async function pickOne(title: string, filter: { name: string; extensions: string[] }): Promise<string | null> {
  const picked = await platform.openDialog({ title, filters: [filter], multiple: false });
  if (Array.isArray(picked)) return picked[0] ?? null;
  return picked ?? null;
}

/** The stored cover as a data address, or null when there is none. */
export const readCover = (id: number) =>
  projectApi.readProjectCover(id).then((url) => (typeof url === 'string' && url ? url : null));

/** Stores the edited fields; true when saved. */
export const updateWork = (project: Project, input: ProjectInput, fb: Feedback = feedback()): Promise<boolean> =>
  change(() => projectApi.updateProject(project.id, input).then(() => true), '已保存', fb);

/**
 * Creates the work, then binds the chosen product; a failed binding leaves
 * the work made and says so. The new id, or null when nothing was made.
 */
export async function createWork(
  input: ProjectInput,
  productId: number | null,
  made: () => void,
  fb: Feedback = feedback(),
): Promise<number | null> {
  const id = await shownValue(() => projectApi.createProject(input), fb);
  if (id === null) return null;
  fb.message.success('作品已创建');
  made();
  if (productId !== null) {
    try {
      await productApi.setProjectProduct(id, productId);
    } catch (e) {
      fb.message.warning(`作品已创建，但绑定商品失败：${errorText(e)}。可在工作台顶栏重新绑定`);
    }
  }
  return id;
}

/** Runs one change of the work (its fields, its media); true when it was made. */
async function change(run: () => Promise<boolean | void>, done: string, fb: Feedback): Promise<boolean> {
  try {
    if ((await run()) === false) return false;
    fb.message.success(done);
    return true;
  } catch (e) {
    fb.message.error(errorText(e));
    return false;
  }
}

export const importCover = (id: number, fb: Feedback = feedback()) =>
  change(
    async () => {
      const path = await pickOne('选择封面', COVER_FILTER);
      if (!path) return false;
      await projectApi.importProjectCover(id, path);
    },
    '封面已更新',
    fb,
  );

export const clearCover = (id: number, fb: Feedback = feedback()) =>
  change(() => projectApi.clearProjectCover(id).then(() => true), '已恢复默认封面', fb);

/**
 * The AI cover runs while the user goes on in the dialog; the loading message
 * stays until it ends. "停止", or closing the dialog, cancels it by its id: a
 * stopped cover stores nothing. True when the cover was made.
 */
export async function generateCover(
  id: number,
  prompt: string,
  onStart: (requestId: string) => void,
  fb: Feedback = feedback(),
): Promise<boolean> {
  const hide = fb.message.loading('AI 封面生成中，可继续操作其他功能…', 0);
  const call = stoppable((requestId) => projectApi.generateProjectCover(id, prompt ? prompt : undefined, requestId));
  onStart(call.requestId);
  try {
    await call.result;
  } catch (e) {
    if (isCancelled(e)) fb.message.info('已停止 AI 封面生成，封面未改动');
    else fb.message.error(`AI 封面生成失败：${errorText(e)}`);
    return false;
  } finally {
    hide();
  }
  fb.message.success('AI 封面已生成');
  return true;
}

/** The chosen music file's path, or null when none was set. */
export async function importBgm(id: number, fb: Feedback = feedback()): Promise<string | null> {
  let chosen: string | null = null;
  await change(
    async () => {
      chosen = await pickOne('选择背景音乐', BGM_FILTER);
      if (!chosen) return false;
      await projectApi.importProjectBgm(id, chosen);
    },
    '背景音乐已设置',
    fb,
  );
  return chosen;
}

export const clearBgm = (id: number, fb: Feedback = feedback()) =>
  change(() => projectApi.clearProjectBgm(id).then(() => true), '已清除背景音乐', fb);

export function storeBgmVolume(id: number, volume: number, fb: Feedback = feedback()): void {
  projectApi.setProjectBgmVolume(id, volume).catch((e) => fb.message.error(errorText(e)));
}

/** The AI's non-blank title, genre and blurb for the form, or null when it failed or gave none. */
export async function suggestBlurb(
  id: number,
  onStart: (requestId: string) => void,
  fb: Feedback = feedback(),
): Promise<Partial<BlurbSuggestion> | null> {
  let s: BlurbSuggestion;
  const call = stoppable((requestId) => aiApi.aiSuggestBlurb({ project_id: id }, requestId));
  onStart(call.requestId);
  try {
    s = await call.result;
  } catch (e) {
    // A stop (a second press, or the dialog closed) says nothing.
    if (!isCancelled(e)) fb.message.error(errorText(e));
    return null;
  }
  const fill: Partial<BlurbSuggestion> = {};
  if (s?.title?.trim()) fill.title = s.title.trim();
  if (s?.genre?.trim()) fill.genre = s.genre.trim();
  if (s?.summary?.trim()) fill.summary = s.summary.trim();
  if (Object.keys(fill).length === 0) {
    fb.message.warning('AI 没有产出可填内容');
    return null;
  }
  fb.message.success('AI 已填入题材 / 简介 / 书名建议，请审阅后保存');
  return fill;
}

/** Ends the blurb or the cover the dialog still waits for. */
export function stopWaits(...requestIds: Array<string | null>): void {
  for (const id of requestIds) if (id) cancelAiRequest(id);
}

export const deletedWorks = () => projectApi.listDeletedProjects().then((l) => l ?? []);

/** Restores a deleted work, or removes it for good; true when done. */
export async function binAction(p: Project, kind: 'restore' | 'purge', fb: Feedback = feedback()): Promise<boolean> {
  const done = await shown(() => (kind === 'restore' ? projectApi.restoreProject(p.id) : projectApi.hardDeleteProject(p.id)), fb);
  if (!done) return false;
  fb.message.success(kind === 'restore' ? `已恢复「${p.title}」` : `已永久删除「${p.title}」`);
  return true;
}

// The works asked for as the page starts on the bookshelf, before its first
// render; the bookshelf's first unfiltered read takes them.
let early: { at: number; list: Promise<Project[]>; works: Project[] | null } | null = null;
const EARLY_FOR_MS = 5000;

/**
 * Sends the bookshelf's first read at once; the page calls it before it
 * renders. Resolves once the works are in, or after `waitMs` at most (never
 * with an error), so that the first render can wait for them.
 */
export function requestWorksEarly(waitMs = 0): Promise<void> {
  const entry = { at: performance.now(), list: projectApi.listProjects().then((l) => l ?? []), works: null as Project[] | null };
  early = entry;
  const arrived = entry.list.then(
    (works) => void (entry.works = works),
    () => {},
  );
  return Promise.race([arrived, new Promise<void>((resolve) => setTimeout(resolve, waitMs))]);
}

/** The works of the early read when they are in already, taken once: the bookshelf's first render shows them. */
export function worksAtHand(): Project[] | null {
  const taken = early;
  if (!taken?.works || performance.now() - taken.at >= EARLY_FOR_MS) return null;
  early = null;
  return taken.works;
}

export const listWorks = (search: string): Promise<Project[]> => {
  const taken = early;
  early = null;
  if (taken && search === '' && performance.now() - taken.at < EARLY_FOR_MS) return taken.list;
  return projectApi.listProjects(search).then((l) => l ?? []);
};

/** Moves a work to the recycle bin; a deleted current work stops being current. */
export async function deleteWork(p: Project, fb: Feedback = feedback()): Promise<boolean> {
  if (!(await shown(() => projectApi.deleteProject(p.id), fb))) return false;
  if (useCurrentWorkStore.getState().currentProjectId === p.id) useCurrentWorkStore.getState().clearCurrentProject();
  fb.message.success('已删除');
  return true;
}

/** Asks, then moves the work to the recycle bin; `onDeleted` after it is gone. */
export function confirmDeleteWork(p: Project, onDeleted: () => void, fb: Feedback = feedback()): void {
  confirmDeletion(
    fb,
    { title: `删除作品「${p.title}」？`, content: '将移入回收站（软删除），其章节与设定一并隐藏。' },
    () => deleteWork(p, fb),
    onDeleted,
  );
}

/** A work as stored, or null with the error shown. */
export const readWork = (id: number, fb: Feedback = feedback()): Promise<Project | null> =>
  shownValue(() => projectApi.getProject(id), fb);

/**
 * Creates a free work and makes it current. With an idea, the idea becomes
 * the first set's script and the AI splits it into shots in the background.
 * The new work, or null when none was made.
 */
export async function createFreeWork(
  name: string,
  idea: string,
  durationSecs: number,
  made: () => void,
  fb: Feedback = feedback(),
): Promise<Project | null> {
  const created = await shownValue(() => projectApi.createFreeProject(name), fb);
  if (!created) return null;
  const { project, chapter } = created;
  fb.message.success(`已创建「${project.title}」`);
  made();
  useCurrentWorkStore.getState().setCurrentProject(project);
  const text = idea.trim();
  if (text) {
    try {
      const wordCount = await chapterApi.saveChapterContent(chapter.id, text);
      const withText = { ...chapter, content: text, word_count: wordCount };
      const chapters = useChapterStore.getState();
      chapters.setChapters([withText]);
      chapters.setCurrentChapter(withText);
      // Runs in the background; the workspace shows the shots when it ends.
      void useBackgroundStoryboardStore.getState().start({ projectId: project.id, chapterId: chapter.id, durationSecs });
    } catch (e) {
      fb.message.error(errorText(e));
    }
  }
  return project;
}
