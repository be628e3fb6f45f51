// The chapter film's run and the exports that both layouts and the media
// panel offer.
import { configApi, mediaApi, stoppable, storyboardApi } from '../../../api/commands';
import { errorText, handleProviderNotConfigured, isCancelled, type Navigate } from '../../../api/errors';
import { listen } from '../../../api/invoke';
import { platform } from '../../../api/platform';
import { feedback } from '../../../lib/feedback';
import { useActiveJobsStore } from '../../../store/activeJobs';
import type { StoryboardShot } from '../../../api/types';
import { asMediaTasks } from '../shared/tasks';
import {
  asDraftResult,
  chapterFilmStale,
  DEFAULT_TRANSITION,
  draftsDirTitle,
  ffmpegProgressText,
  filmDoneText,
  filmKey,
  filmProgressText,
  taskCentreRows,
  type DraftResult,
  type FilmTask,
  type Layout,
  type TaskRow,
} from './logic';

const MP4 = [{ name: 'MP4', extensions: ['mp4'] }];
export const FILM_BUSY_NOTICE = '本章成片仍在后台合成中';

/**
 * Builds the chapter film: marks the chapter's film key for every layout,
 * turns the progress events into texts, and reports the end. Resolves with
 * the new task, or null after a failure (already shown) or when another run
 * holds the key.
 */
export async function runChapterFilm(o: {
  projectId: number;
  chapterId: number;
  transition: string;
  layout: Layout;
  onText(text: string): void;
  navigate: Navigate;
}): Promise<FilmTask | null> {
  const key = filmKey(o.chapterId);
  const jobs = useActiveJobsStore.getState();
  if (jobs.active[key]) {
    feedback().message.info(FILM_BUSY_NOTICE);
    return null;
  }
  jobs.begin(key);
  o.onText('准备中…');
  const stops: Array<() => void> = [];
  try {
    const progress = await listen<{ phase?: string; current?: number; total?: number }>('film://progress', (p) => {
      const t = filmProgressText(p);
      if (t) o.onText(t);
    }).catch(() => null);
    if (progress) stops.push(progress);
    const download = await listen<{ message?: string }>('ffmpeg://download-progress', (p) => o.onText(ffmpegProgressText(p))).catch(() => null);
    if (download) stops.push(download);
    const task = await mediaApi.generateChapterFilm(o.projectId, o.chapterId, o.transition);
    feedback().message.success(filmDoneText(o.layout));
    if (task?.notice) feedback().message.warning(task.notice, 8);
    return task;
  } catch (e) {
    if (!handleProviderNotConfigured(e, o.navigate)) feedback().message.error(errorText(e));
    return null;
  } finally {
    for (const stop of stops) stop();
    useActiveJobsStore.getState().end(key);
  }
}

/** Copies the chapter's newest film to a place the user picks. */
export async function exportChapterFilm(chapterId: number, defaultPath: string): Promise<void> {
  try {
    const dest = await platform.saveDialog({ defaultPath, filters: MP4 });
    if (!dest) return;
    await mediaApi.exportChapterFilm(chapterId, dest);
    feedback().message.success('成片已导出');
  } catch (e) {
    feedback().message.error(errorText(e));
  }
}

/**
 * Writes the chapter as an editing-app draft behind a lasting loading notice.
 * Resolves with the result, or null after a failure (already shown); with
 * `navigate` a missing provider leads to the settings.
 */
export async function exportDraft(chapterId: number, navigate: Navigate | null): Promise<DraftResult | null> {
  const close = feedback().message.loading('正在生成剪映草稿…', 0);
  try {
    return asDraftResult(await mediaApi.exportChapterJianyingDraft(chapterId));
  } catch (e) {
    if (!(navigate && handleProviderNotConfigured(e, navigate))) feedback().message.error(errorText(e));
    return null;
  } finally {
    close();
  }
}

/** Stores the folder the editing app keeps its drafts in. */
export async function chooseDraftsDir(layout: Layout): Promise<void> {
  try {
    const picked = await platform.openDialog({ title: draftsDirTitle(layout), directory: true, multiple: false });
    const dir = Array.isArray(picked) ? picked[0] : picked;
    if (!dir) return;
    await configApi.setConfig('jianying_drafts_dir', dir);
    feedback().message.success('已设置剪映草稿目录，下次导出剪映草稿将写入这里');
  } catch (e) {
    feedback().message.error(errorText(e));
  }
}

/** The shots as one long picture strip. */
export async function exportComic(chapterId: number): Promise<void> {
  try {
    const dest = await platform.saveDialog({ defaultPath: '条漫.png', filters: [{ name: 'PNG', extensions: ['png'] }] });
    if (!dest) return;
    await storyboardApi.exportStoryboardComic(chapterId, dest);
    feedback().message.success('条漫长图已导出');
  } catch (e) {
    feedback().message.error(errorText(e));
  }
}

/** Whether ffmpeg is there already; false when that cannot be read. */
export const ffmpegReady = () => mediaApi.ffmpegStatus().then((s) => !!s?.installed, () => false);

/** The chapter's counts of shots with something to film; null when unread. */
export const filmableSummary = (chapterId: number) => storyboardApi.chapterArtifactSummary(chapterId).catch(() => null);

/** Whether the chapter's newest film misses clips finished after it; failures count as not stale. */
export const filmStale = (chapterId: number) =>
  Promise.all([mediaApi.listFilmTasks(chapterId), mediaApi.listChapterMediaTasks(chapterId)]).then(
    ([films, media]) => chapterFilmStale(films, asMediaTasks(media)),
    () => false,
  );

/** The chapter's latest film tasks, newest first; null when unread. */
export const filmTasks = (chapterId: number) => mediaApi.listFilmTasks(chapterId).catch(() => null);

/** The task centre's rows; null after a failure (shown). */
export async function taskRows(chapterId: number, shots: readonly StoryboardShot[], layout: Layout): Promise<TaskRow[] | null> {
  try {
    const [media, films] = await Promise.all([mediaApi.listChapterMediaTasks(chapterId), mediaApi.listFilmTasks(chapterId)]);
    return taskCentreRows(asMediaTasks(media), films, shots, layout);
  } catch (e) {
    feedback().message.error(errorText(e));
    return null;
  }
}

/**
 * Runs a failed task of the centre again; a film retried here is a chapter
 * film like any other, so other layouts see it run. A picture or a dubbing
 * waits on its service: `onStop` receives what 停止 calls meanwhile. Resolves
 * true when it ran.
 */
export async function retryTask(
  row: TaskRow,
  projectId: number,
  chapterId: number,
  navigate: Navigate,
  onStop: (stop: () => void) => void = () => {},
): Promise<boolean> {
  const key = filmKey(chapterId);
  const film = row.kind === 'film';
  if (film && useActiveJobsStore.getState().active[key]) {
    feedback().message.info(FILM_BUSY_NOTICE);
    return false;
  }
  if (!film && row.shotId === null) return false;
  const shotId = row.shotId!;
  if (film) useActiveJobsStore.getState().begin(key);
  try {
    if (film) await mediaApi.generateChapterFilm(projectId, chapterId, DEFAULT_TRANSITION);
    else if (row.kind === 'image') {
      onStop(() => void storyboardApi.cancelShotImage(shotId).catch(() => {}));
      await storyboardApi.generateShotImage(shotId);
    } else if (row.kind === 'video') await mediaApi.generateShotVideo(shotId, undefined, undefined);
    else {
      const call = stoppable((requestId) => mediaApi.generateShotAudio(shotId, undefined, requestId));
      onStop(call.stop);
      await call.result;
    }
    feedback().message.success('已重试');
    return true;
  } catch (e) {
    if (isCancelled(e)) feedback().message.info(row.kind === 'image' ? '已取消出图' : '已停止本镜配音');
    else if (!handleProviderNotConfigured(e, navigate)) feedback().message.error(errorText(e));
    return false;
  } finally {
    if (film) useActiveJobsStore.getState().end(key);
  }
}
