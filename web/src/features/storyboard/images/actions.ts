// The chapter image job's question and summary, media export and copying a
// picture: the steps the storyboard layouts call around their own commands.
import { createElement } from 'react';
import { mediaApi, storyboardApi } from '../../../api/commands';
import { errorText, handleProviderNotConfigured, isCancelled, shownValue, type Navigate } from '../../../api/errors';
import { listen } from '../../../api/invoke';
import type { MediaTask, ShotImagePreview, StoryboardShot } from '../../../api/types';
import { platform } from '../../../api/platform';
import { feedback } from '../../../lib/feedback';
import { useActiveJobsStore } from '../../../store/activeJobs';
import { isStopRequested, takeStopRequest } from './stopRequests';
import { ChapterImagesQuestion } from './components/ChapterImagesQuestion';
import { asShotImages, chapterImageKey, chapterImagePlan, chapterImagesReport, extensionOf, type ChapterImageCounts } from './logic';

/** The current picture's source of every shot with a picture; a shot whose list cannot be read counts as AI, as the back end reads a missing record. */
async function currentImageSources(shots: readonly StoryboardShot[]): Promise<Map<number, string>> {
  const out = new Map<number, string>();
  await Promise.all(
    shots
      .filter((s) => typeof s.image_path === 'string' && s.image_path.trim() !== '')
      .map(async (s) => {
        const list = asShotImages(await storyboardApi.listShotImages(s.id).catch(() => []));
        const current = list.find((c) => c.path === s.image_path);
        out.set(s.id, current?.source ?? 'ai');
      }),
  );
  return out;
}

/**
 * Asks before a chapter image job; `action` gets whether own images are
 * drawn over too. With the shots, the question lists which shots are drawn,
 * drawn again or skipped, and how many pictures that costs.
 */
export async function confirmChapterImages(count: number, action: (overwrite: boolean) => unknown, shots?: readonly StoryboardShot[]): Promise<void> {
  let overwrite = false;
  const plan = shots ? chapterImagePlan(shots, await currentImageSources(shots)) : null;
  feedback().confirm({
    title: '全章出图',
    width: 480,
    content: createElement(ChapterImagesQuestion, { count, plan, onChange: (v: boolean) => (overwrite = v) }),
    okText: '开始出图',
    cancelText: '取消',
    onOk: () => {
      void action(overwrite);
    },
  });
}

/** The chapter job's ending message; `result` is the command's answer (or nothing after a stop). */
export function reportChapterImages(result: unknown, counts: ChapterImageCounts, stopped: boolean): void {
  const answer = (result && typeof result === 'object' ? result : {}) as { skipped_shot_ids?: unknown; unprompted_shot_ids?: unknown; shots?: unknown };
  const skipped = Array.isArray(answer.skipped_shot_ids) ? answer.skipped_shot_ids.length : 0;
  const shots = Array.isArray(answer.shots) ? (answer.shots as Partial<StoryboardShot>[]) : [];
  const unprompted = Array.isArray(answer.unprompted_shot_ids)
    ? answer.unprompted_shot_ids.map((id) => Number(shots.find((s) => s.id === id)?.shot_no) || 0).filter((no) => no > 0)
    : [];
  const r = chapterImagesReport(skipped, counts, stopped, unprompted);
  feedback().message[r.level](r.text, r.seconds);
}

/** Saves a stored media file where the user chooses; `name` is proposed without extension. */
export async function exportMediaFile(mediaPath: string | null | undefined, name: string): Promise<void> {
  const fb = feedback();
  if (!mediaPath) {
    fb.message.info('还没有可导出的文件');
    return;
  }
  const ext = extensionOf(mediaPath);
  try {
    const dest = await platform.saveDialog({
      defaultPath: ext ? `${name}.${ext}` : name,
      filters: ext ? [{ name: ext.toUpperCase(), extensions: [ext] }] : undefined,
    });
    if (!dest) return;
    await mediaApi.exportMediaFile(mediaPath, dest);
    fb.message.success('已导出');
  } catch (e) {
    fb.message.error(errorText(e));
  }
}

/** What a picture copy says: the shot picture's texts, or a portrait's. */
export interface CopyTexts {
  done: string;
  noCanvas: string;
  noPng: string;
  failed(error: string): string;
}

const SHOT_PICTURE_COPY: CopyTexts = { done: '已复制图片', noCanvas: 'canvas 不可用', noPng: '转 PNG 失败', failed: (e) => e };

/** Puts a picture (a data URL) on the clipboard as PNG. */
export async function copyImageToClipboard(dataUrl: string, texts: CopyTexts = SHOT_PICTURE_COPY): Promise<void> {
  const fb = feedback();
  try {
    const img = new Image();
    img.src = dataUrl;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error(texts.noCanvas);
    ctx.drawImage(img, 0, 0);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    if (!blob) throw new Error(texts.noPng);
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
    fb.message.success(texts.done);
  } catch (e) {
    fb.message.error(texts.failed(e instanceof Error ? e.message : errorText(e)));
  }
}

interface ImageProgress {
  phase?: string;
  ok?: boolean;
  index?: number;
  total?: number;
}

/**
 * The chapter image job from its start to its summary: marks it running for
 * every layout, counts the shots from the progress events, honours a stop
 * asked for before the command went out, and reports how it ended.
 */
export async function runChapterImages(
  chapterId: number,
  overwrite: boolean,
  o: { onProgress(done: number, total: number): void; onShots(shots: StoryboardShot[]): void; navigate: Navigate },
): Promise<void> {
  const key = chapterImageKey(chapterId);
  const jobs = useActiveJobsStore.getState();
  if (key in jobs.active) {
    feedback().message.info('本章全章出图仍在后台进行中');
    return;
  }
  jobs.begin(key);
  const counts = { attempted: 0, failed: 0 };
  let unlisten: (() => void) | null = null;
  try {
    unlisten = await listen<ImageProgress>('storyboard://image-progress', (p) => {
      if (!p || p.phase !== 'done') return;
      counts.attempted += 1;
      if (p.ok === false) counts.failed += 1;
      if (typeof p.index === 'number' && typeof p.total === 'number') o.onProgress(p.index, p.total);
    }).catch(() => null);
    if (isStopRequested(key)) {
      takeStopRequest(key);
      reportChapterImages(null, counts, true);
      return;
    }
    const result = await storyboardApi.generateChapterImagesDetailed(chapterId, overwrite);
    if (result && Array.isArray(result.shots)) o.onShots(result.shots);
    reportChapterImages(result, counts, takeStopRequest(key));
  } catch (e) {
    if (takeStopRequest(key)) reportChapterImages(null, counts, true);
    else if (!handleProviderNotConfigured(e, o.navigate)) feedback().message.error(errorText(e));
  } finally {
    unlisten?.();
    useActiveJobsStore.getState().end(key);
  }
}

// The reads of the picture parts: a failure is no picture (or no list), which they show as such.

/** A shot's current picture as a data URL; null when it cannot be read. */
export const readShotPicture = (shotId: number): Promise<string | null> =>
  storyboardApi.readStoryboardImage(shotId).then(
    (u) => (typeof u === 'string' ? u : null),
    () => null,
  );

/** A picture file of the user's as a data URL; the failure is the caller's. */
export const readPictureFile = (path: string): Promise<string> => storyboardApi.readImageFileAsDataUrl(path);

/** The image tasks of a shot, newest first; none when they cannot be read. */
export const shotImageTasks = (shotId: number): Promise<MediaTask[]> =>
  mediaApi.listMediaTasksForShot(shotId, 'image').then(
    (l) => (Array.isArray(l) ? (l as MediaTask[]) : []),
    () => [],
  );

/** A shot's candidates; the failure is the caller's. */
export const listCandidates = (shotId: number) => storyboardApi.listShotImages(shotId);

/** The prompt and references a shot's picture would be asked with; null (and the failure shown) when it cannot be read. */
export const previewShotPicture = (shotId: number): Promise<ShotImagePreview | null> =>
  shownValue(() => storyboardApi.previewShotImage(shotId));

/** Makes a candidate the shot's picture; the shot, or null (the failure shown). */
export async function chooseCandidate(shotId: number, imageId: number): Promise<StoryboardShot | null> {
  try {
    const shot = await storyboardApi.setCurrentShotImage(shotId, imageId);
    feedback().message.success('已设为当前图');
    return shot;
  } catch (e) {
    feedback().message.error(errorText(e));
    return null;
  }
}

/** Deletes a candidate; the shot as it is now (when the answer carries it), false when it failed (shown). */
export async function deleteCandidate(imageId: number): Promise<StoryboardShot | null | false> {
  try {
    const shot = await storyboardApi.deleteShotImage(imageId);
    return shot && typeof shot === 'object' ? shot : null;
  } catch (e) {
    feedback().message.error(errorText(e));
    return false;
  }
}

/** Draws a shot's picture with the prompt (or its own); the shot, or null when it failed or was stopped (said so). */
export async function drawShotPicture(
  o: { shotId: number; prompt?: string; refShotIds?: number[]; refPaths?: string[]; setCurrent?: boolean; navigate?: Navigate },
): Promise<StoryboardShot | null> {
  try {
    return await storyboardApi.generateShotImage(o.shotId, o.prompt, o.refShotIds, o.refPaths, o.setCurrent);
  } catch (e) {
    if (isCancelled(e)) feedback().message.info('已取消出图');
    else if (!o.navigate || !handleProviderNotConfigured(e, o.navigate)) feedback().message.error(errorText(e));
    return null;
  }
}

/** Stops a shot's picture in progress; its own failure does not matter. */
export const stopShotPicture = (shotId: number) => void storyboardApi.cancelShotImage(shotId).catch(() => {});

/** The chapter image job's cancel. */
export const cancelChapterImages = (chapterId: number) => storyboardApi.cancelChapterImages(chapterId);

/** The user's own pictures onto the chapter's shots, in order. */
export const importChapterPictures = (chapterId: number, paths: string[]) => storyboardApi.importChapterImages(chapterId, paths);

/** One own picture as the shot's new current one; the shot, or null (the failure shown). */
export const importShotPicture = (shotId: number, path: string): Promise<StoryboardShot | null> =>
  shownValue(() => storyboardApi.importShotImage(shotId, path));
