// The chapter-wide video and dubbing jobs (their run from start to summary,
// and the summary itself) and the calls of one shot's media panels with
// their messages.
import { cancelAiRequest, mediaApi, stoppable, storyboardApi } from '../../../api/commands';
import { errorText, handleProviderNotConfigured, handleVoiceNotConfigured, isCancelled, reportFailure, type Navigate } from '../../../api/errors';
import { listen } from '../../../api/invoke';
import { mediaSrc, platform } from '../../../api/platform';
import { features } from '../../../lib/features';
import { feedback } from '../../../lib/feedback';
import { useActiveJobsStore } from '../../../store/activeJobs';
import { chapterFilmStale, filmResult, newestFilm } from '../film';
import { isStopRequested, takeStopRequest } from '../images';
import {
  asMediaTasks,
  asProbes,
  asVideoPreview,
  chapterMediaReport,
  firstDone,
  resultOf,
  skippedCount,
  type ClipRequest,
  type MediaKind,
  type MediaTask,
  type ProbeResult,
  type ShotMedia,
  type StudioFilm,
  type VideoPreview,
} from './logic';

/** The ending message of a chapter media job; `result` is the command's answer (nothing after a stop). */
export function reportChapterMediaJob(kind: MediaKind, result: unknown, attempted: number, stopped: boolean, failed = 0): void {
  const r = chapterMediaReport(kind, skippedCount(result), attempted, stopped, failed);
  feedback().message[r.level](r.text, r.seconds);
}

interface MediaProgress {
  shotId?: number;
  kind?: string;
  phase?: string;
}

/**
 * A chapter video or dubbing job from start to summary: marks its key for
 * every layout, counts started and finished shots from the progress events,
 * honours a stop asked before the command went out, and reports the end.
 */
export async function runChapterMediaJob(o: {
  kind: MediaKind;
  key: string;
  run(): Promise<unknown>;
  onProgress(done: number): void;
  navigate: Navigate;
  /** Dubs again with the default voices, offered when characters lack one. */
  dubAnyway?: () => unknown;
}): Promise<void> {
  const jobs = useActiveJobsStore.getState();
  jobs.begin(o.key);
  const started = new Set<number>();
  const finished = new Set<number>();
  const failed = new Set<number>();
  const eventKind = o.kind === 'video' ? 'video' : 'tts';
  let unlisten: (() => void) | null = null;
  try {
    unlisten = await listen<MediaProgress>('media://task-progress', (p) => {
      if (!p || p.kind !== eventKind || typeof p.shotId !== 'number') return;
      started.add(p.shotId);
      if (p.phase === 'done') {
        finished.add(p.shotId);
        failed.delete(p.shotId);
        o.onProgress(finished.size);
      } else if (p.phase === 'failed') failed.add(p.shotId);
    }).catch(() => null);
    if (isStopRequested(o.key)) {
      takeStopRequest(o.key);
      reportChapterMediaJob(o.kind, null, 0, true);
      return;
    }
    const result = await o.run();
    reportChapterMediaJob(o.kind, result, started.size, takeStopRequest(o.key), failed.size);
  } catch (e) {
    if (takeStopRequest(o.key)) reportChapterMediaJob(o.kind, null, started.size, true);
    else if (!(o.kind === 'audio' && handleVoiceNotConfigured(e, o.navigate, feedback(), o.dubAnyway)) && !handleProviderNotConfigured(e, o.navigate))
      feedback().message.error(errorText(e));
  } finally {
    unlisten?.();
    useActiveJobsStore.getState().end(o.key);
  }
}

/**
 * Asks for one of the writer's own files (`filters`) and hands it to `store`,
 * `importing` while it is stored; a failure shows as an error.
 */
export async function importOwnFile(
  filters: { name: string; extensions: string[] }[],
  setImporting: (on: boolean) => void,
  store: (path: string) => Promise<void>,
): Promise<void> {
  await reportFailure(
    feedback().message,
    async () => {
      const path = await platform.openOne({ filters, multiple: false });
      if (!path) return;
      setImporting(true);
      await store(path);
    },
    () => setImporting(false),
  );
}

// ---- one shot's media ----

export const VIDEO_FILTER = [{ name: '视频', extensions: ['mp4', 'mov', 'webm', 'mkv', 'm4v'] }];
export const AUDIO_FILTER = [{ name: '音频', extensions: ['mp3', 'wav', 'm4a', 'aac', 'ogg', 'flac'] }];
export const IMAGE_FILTER = [{ name: '图片', extensions: ['png', 'jpg', 'jpeg', 'webp'] }];

/** The shot's current picture as a displayable address, or null. */
export const readShotPicture = (shotId: number) =>
  storyboardApi.readStoryboardImage(shotId).then(
    (u) => (typeof u === 'string' ? u : null),
    () => null,
  );

/** A shot's tasks of one kind, newest first; null when they could not be read. */
export const shotTasks = (shotId: number, kind: 'image' | 'video' | 'tts') => mediaApi.listMediaTasksForShot(shotId, kind).then(asMediaTasks, () => null);

/** The playable file of the newest finished task. */
async function newestFile(tasks: MediaTask[] | null): Promise<{ path: string; src: string | null } | null> {
  const path = tasks ? (firstDone(tasks)?.result_path ?? null) : null;
  return path ? { path, src: await mediaSrc(path) } : null;
}

/** What the studio's column shows of a shot: its picture, newest clip and dubbing, and their latest states. */
export async function readShotMedia(shotId: number): Promise<ShotMedia> {
  const none = Promise.resolve([] as MediaTask[]);
  const [picture, video, tts] = await Promise.all([
    readShotPicture(shotId),
    features.shotVideo ? shotTasks(shotId, 'video') : none,
    features.dubbing ? shotTasks(shotId, 'tts') : none,
  ]);
  return {
    forShot: shotId,
    picture,
    clip: await newestFile(video),
    audio: await newestFile(tts),
    videoStatus: video?.[0]?.status ?? '',
    audioStatus: tts?.[0]?.status ?? '',
  };
}

/** The chapter's newest film and whether a clip finished after it; null when unread. */
export async function readStudioFilm(chapterId: number): Promise<StudioFilm | null> {
  try {
    const [films, tasks] = await Promise.all([mediaApi.listFilmTasks(chapterId), mediaApi.listChapterMediaTasks(chapterId)]);
    const path = filmResult(newestFilm(films));
    return { src: path ? await mediaSrc(path) : null, stale: chapterFilmStale(films, asMediaTasks(tasks)) };
  } catch {
    return null;
  }
}

/** The preview a clip dialog opens on, or null (said to the user) when it
 *  cannot be had or the shot has no picture to start the clip from. */
export async function clipPreview(shotId: number): Promise<VideoPreview | null> {
  let preview: VideoPreview;
  try {
    preview = asVideoPreview(await mediaApi.previewShotVideo(shotId));
  } catch (e) {
    feedback().message.error(errorText(e));
    return null;
  }
  if (!preview.has_first_frame) {
    feedback().message.warning('本镜还没有出图，图生视频需先出图作首帧');
    return null;
  }
  return preview;
}

/**
 * Makes a clip: a still or a long take is finished when this resolves
 * ("made"), a single clip only submitted ("sent", its end comes as a progress
 * event); null after a failure (already shown). `texts` are the layout's.
 */
export async function makeClip(
  shotId: number,
  req: ClipRequest,
  texts: { still: string; long: string; sent: string },
  navigate: Navigate | null,
): Promise<'made' | 'sent' | null> {
  try {
    if (req.kind === 'still') {
      await mediaApi.generateShotStillVideo(shotId, req.duration);
      feedback().message.success(texts.still);
      return 'made';
    }
    if (req.kind === 'long') {
      await mediaApi.generateShotVideoLong(shotId, req.targetSecs);
      feedback().message.success(texts.long);
      return 'made';
    }
    await mediaApi.generateShotVideo(shotId, req.promptOverride, req.durationOverride, req.lastFrameShotId);
    feedback().message.success(texts.sent);
    return 'sent';
  } catch (e) {
    if (!(navigate && handleProviderNotConfigured(e, navigate))) feedback().message.error(errorText(e));
    return null;
  }
}

export const stopShotVideo = (shotId: number) => void mediaApi.cancelShotVideo(shotId).catch(() => {});

/**
 * Dubs one shot, first asking not to fall back, so that a speaker without a
 * voice is a question (as for the chapter) rather than a dubbing in a default
 * voice; `again` dubs anyway. It goes under the request id handed to
 * `onStart`, which 停止 cancels (stopShotDub). Resolves with the new task, or
 * null after a failure (shown) or a stop.
 */
export async function dubShot(
  shotId: number,
  allowUnconfigured: boolean,
  onStart: (requestId: string) => void,
  navigate: Navigate,
  again: () => unknown,
): Promise<{ task: MediaTask | null } | null> {
  const call = stoppable((requestId) => mediaApi.generateShotAudio(shotId, allowUnconfigured, requestId));
  onStart(call.requestId);
  try {
    const task = (await call.result) as MediaTask | null;
    feedback().message.success('配音完成');
    return { task };
  } catch (e) {
    if (isCancelled(e)) feedback().message.info('已停止本镜配音');
    else if (!handleVoiceNotConfigured(e, navigate, feedback(), again) && !handleProviderNotConfigured(e, navigate))
      feedback().message.error(`本镜配音失败：${errorText(e)}`);
    return null;
  }
}

export const stopShotDub = (requestId: string) => cancelAiRequest(requestId);

export type OwnMediaKind = 'image' | 'video' | 'audio';
const OWN_FILTERS: Record<OwnMediaKind, typeof IMAGE_FILTER> = { image: IMAGE_FILTER, video: VIDEO_FILTER, audio: AUDIO_FILTER };

/** One of the writer's files for a shot's picture, clip or dubbing; null when none was picked or the dialog failed (shown). */
export async function pickOwnFile(kind: OwnMediaKind): Promise<string | null> {
  try {
    return (await platform.openOne({ filters: OWN_FILTERS[kind], multiple: false })) ?? null;
  } catch (e) {
    feedback().message.error(errorText(e));
    return null;
  }
}

/** Stores a picked file as the shot's newest picture, clip or dubbing; resolves true when stored, a failure shown. */
export async function storeOwnFile(kind: OwnMediaKind, shotId: number, path: string): Promise<boolean> {
  try {
    if (kind === 'image') await storyboardApi.importShotImage(shotId, path);
    else if (kind === 'video') await mediaApi.importShotVideo(shotId, path);
    else await mediaApi.importShotAudio(shotId, path);
    return true;
  } catch (e) {
    feedback().message.error(errorText(e));
    return false;
  }
}

/** Copies the clip prompt the back end would send for the shot. */
export async function copyClipPrompt(shotId: number): Promise<void> {
  try {
    const p = asVideoPreview(await mediaApi.previewShotVideo(shotId));
    await navigator.clipboard.writeText(p.prompt);
    feedback().message.success('提示词已复制 —— 去即梦/可灵等平台「图生视频」粘贴即可');
  } catch (e) {
    feedback().message.error(errorText(e));
  }
}

/** Copies a prompt the card already holds. */
export async function copyPromptText(prompt: string): Promise<void> {
  const text = prompt.trim();
  if (!text) {
    feedback().message.info('本镜还没有可用的提示词（先补全画面/动作描述或出图提示词）');
    return;
  }
  try {
    await navigator.clipboard.writeText(text);
    feedback().message.success('提示词已复制 —— 去即梦 / 可灵等平台「图生视频」粘贴即可');
  } catch {
    feedback().message.error('复制失败');
  }
}

/** "导入视频": own clips in order onto the chapter's shots; resolves true when some were imported. */
export async function importChapterClips(chapterId: number, studio: boolean, setBusy: (on: boolean) => void): Promise<boolean> {
  let imported = false;
  await reportFailure(
    feedback().message,
    async () => {
      const picked = await platform.openDialog({ filters: VIDEO_FILTER, multiple: true });
      const paths = Array.isArray(picked) ? picked : picked ? [picked] : [];
      if (paths.length === 0) return;
      setBusy(true);
      const n = await mediaApi.importChapterVideos(chapterId, paths);
      feedback().message.success(studio ? `已导入 ${n} 个视频（按顺序对应分镜）` : `已导入 ${n} 个视频（按顺序对应分镜），可预览 / 纳入成片`);
      imported = true;
    },
    () => setBusy(false),
  );
  return imported;
}

export const importChapterAudios = (chapterId: number, paths: string[]) => mediaApi.importChapterAudios(chapterId, paths);
export const probeAudioFiles = (paths: string[]) => mediaApi.probeAudioFiles(paths).then(asProbes, () => [] as ProbeResult[]);

// ---- the chapter jobs' calls ----

export const chapterMediaTasks = (chapterId: number) => mediaApi.listChapterMediaTasks(chapterId).catch(() => null);

export function startChapterMedia(kind: MediaKind, chapterId: number, choice: { overwrite: boolean; linkNext: boolean }, allowUnconfigured: boolean) {
  return kind === 'video'
    ? mediaApi.generateChapterVideosDetailed(chapterId, choice.linkNext, choice.overwrite)
    : mediaApi.generateChapterAudiosDetailed(chapterId, allowUnconfigured, choice.overwrite);
}

export const stopChapterMedia = (kind: MediaKind, chapterId: number) => () =>
  kind === 'video' ? mediaApi.cancelChapterVideos(chapterId) : mediaApi.cancelChapterAudios(chapterId);

/** The newest finished clip of each shot of the chapter (lists come newest first); empty when unread. */
export async function chapterClips(chapterId: number): Promise<Map<number, string>> {
  const tasks = (await chapterMediaTasks(chapterId)) as Array<MediaTask & { shot_id?: number }> | null;
  const clips = new Map<number, string>();
  for (const t of Array.isArray(tasks) ? asMediaTasks(tasks) : []) {
    const shotId = (t as { shot_id?: unknown }).shot_id;
    const path = t.kind === 'video' ? resultOf(t) : null;
    if (typeof shotId === 'number' && path && !clips.has(shotId)) clips.set(shotId, path);
  }
  return clips;
}
