// The image side's rules without a screen: candidate records and their tags,
// the chapter job's summary, the own-image import's order, texts and targets.
import type { StoryboardShot } from '../../../api/types';
import { withFields } from '../../../lib/fields';
import { shotLine } from '../shared/vocabulary';

export interface ShotImage {
  id: number;
  path: string;
  source: string;
  created_at: string;
  seed?: number | null;
  prompt_snapshot?: string | null;
}

export function asShotImages(v: unknown): ShotImage[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((x): x is ShotImage => !!x && typeof x === 'object' && typeof (x as ShotImage).id === 'number')
    .sort((a, b) => b.id - a.id);
}

const SOURCES: Record<string, { tag: string; color: string; text: string }> = {
  ai: { tag: 'AI', color: 'blue', text: 'AI 生成' },
  import: { tag: '导入', color: 'green', text: '导入的自有图' },
  user: { tag: '自有', color: 'orange', text: '自有' },
};

export function sourceTag(source: string): { tag: string; color: string; text: string } {
  return SOURCES[source] ?? { tag: source, color: 'default', text: source };
}

export function snapshotText(s: string): string {
  return s.length > 240 ? `${s.slice(0, 240)}…` : s;
}

/** Thumbnail height for a width, at 9:16. */
export function thumbHeight(width: number): number {
  return Math.round((width * 16) / 9);
}

export const VISIBLE_CANDIDATES = 30;

/** The chapter image job's key in the active-job and stop registries. */
export const chapterImageKey = (chapterId: number) => `img:${chapterId}`;

export interface ChapterImageCounts {
  attempted: number;
  failed: number;
}

export interface Report {
  level: 'info' | 'warning' | 'error' | 'success';
  text: string;
  seconds: number;
}

/** The sentence that names the shots the job left out for want of an image prompt. */
export const unpromptedSentence = (nos: readonly number[]) =>
  nos.length ? `；${shotNumbers(nos)} 没有出图提示词，未出图（填写或生成出图提示词后可单独出图）` : '';

/**
 * What the chapter image job says when it ends; `unprompted` holds the
 * numbers of the shots it passed over for want of an image prompt.
 */
export function chapterImagesReport(skipped: number, counts: ChapterImageCounts, stopped: boolean, unprompted: readonly number[] = []): Report {
  const s = (skipped > 0 ? `；已跳过 ${skipped} 个使用自有图的镜头（如需重新出图请勾选覆盖，或在该镜单独出图）` : '') + unpromptedSentence(unprompted);
  if (stopped) return { level: 'info', text: `已停止全章出图（已出的图保留，在途的一镜已中断，其余镜头未处理）${s}`, seconds: 5 };
  if (skipped > 0 && counts.attempted === 0)
    return {
      level: 'warning',
      text: `本章可出图的镜头都在使用自有图，${skipped} 个已全部跳过，没有出新图。如需重新出图请勾选「同时覆盖我导入的自有图」，或在该镜单独出图${unpromptedSentence(unprompted)}`,
      seconds: 6,
    };
  if (counts.attempted > 0 && counts.failed >= counts.attempted)
    return {
      level: 'error',
      text: `全章出图失败：${counts.failed} 镜全部未出新图（失败的镜头保持原样），请检查生图服务后重试${s}`,
      seconds: 6,
    };
  if (counts.failed > 0)
    return {
      level: 'warning',
      text: `全章出图完成：成功 ${counts.attempted - counts.failed} 镜，失败 ${counts.failed} 镜（失败的镜头保持原样，可单独重试）${s}`,
      seconds: 6,
    };
  return { level: 'success', text: `全章出图完成${s}`, seconds: s ? 6 : 3 };
}

// ---- own-image import ----

const collator = new Intl.Collator('zh-CN', { numeric: true, sensitivity: 'base' });

function fileKey(path: string): string {
  const parts = path.split(/[\\/]/);
  return (parts[parts.length - 1] ?? path).replace(/\s+/g, '');
}

/** File names in natural order (shot2 before shot10); ties by the whole path. */
export function naturalSort(paths: readonly string[]): string[] {
  return [...paths].sort((a, b) => {
    const byName = collator.compare(fileKey(a), fileKey(b));
    if (byName !== 0) return byName;
    const byPath = collator.compare(a, b);
    if (byPath !== 0) return byPath;
    return a < b ? -1 : a > b ? 1 : 0;
  });
}

export function importAlert(files: number, shots: number): { type: 'error' | 'warning' | 'info' | 'success'; text: string } {
  if (shots === 0) return { type: 'error', text: '本章还没有分镜，无法导入图片' };
  if (files > shots) return { type: 'warning', text: `选了 ${files} 张图，本章只有 ${shots} 个镜头：多出的 ${files - shots} 张将被忽略` };
  if (files < shots) return { type: 'info', text: `选了 ${files} 张图，本章有 ${shots} 个镜头：只导入前 ${files} 个镜头，后面的镜头不变` };
  return { type: 'success', text: `${files} 张图与 ${shots} 个镜头一一对应` };
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

export function shotHasImage(shot: StoryboardShot): boolean {
  return shot.status === 'done' && text(shot.image_path).trim() !== '';
}

/** The shot as one line: its first non-empty text, collapsed and cut to 28 characters. */
export const shotDescription = (shot: StoryboardShot): string => shotLine(shot, ['action', 'image_prompt', 'narration', 'dialogue'], 28);

export function existingImagesLine(shots: readonly StoryboardShot[], files: number): string | null {
  const b = shots.slice(0, Math.min(files, shots.length)).filter(shotHasImage).length;
  return b > 0 ? `其中 ${b} 个目标镜头已有图：新图会成为当前图，原图保留在该镜的候选里，可随时切回。` : null;
}

export interface ImportResult {
  ok: boolean;
  path: string;
  error?: string | null;
}

export function asImportResults(v: unknown): ImportResult[] {
  return Array.isArray(v) ? (v.filter((x) => x && typeof x === 'object') as ImportResult[]) : [];
}

export function failureTitle(results: readonly ImportResult[]): string {
  const ok = results.filter((r) => r.ok).length;
  const failed = results.length - ok;
  return ok === 0 ? `${failed} 个文件全部导入失败` : `导入完成：成功 ${ok} 个，失败 ${failed} 个`;
}

/** The extension of a media path (after its last dot), or null. */
export function extensionOf(path: string): string | null {
  const i = path.lastIndexOf('.');
  if (i < 0 || i === path.length - 1) return null;
  const ext = path.slice(i + 1);
  return /[\\/]/.test(ext) ? null : ext;
}

/** The most extra reference shots a picture request takes. */
export const MAX_EXTRA_REFS = 3;

/**
 * The extra reference shots after a click on one: a chosen shot is let go, a
 * new one joins unless three are chosen, when the click is refused.
 */
export function toggleExtraRef(chosen: readonly number[], id: number): { chosen: number[]; refused: boolean } {
  if (chosen.includes(id)) return { chosen: chosen.filter((x) => x !== id), refused: false };
  if (chosen.length >= MAX_EXTRA_REFS) return { chosen: [...chosen], refused: true };
  return { chosen: [...chosen, id], refused: false };
}

// ---- what a chapter image job redraws ----

/** Visual kinds that no AI picture is drawn for (live footage and screen material). */
const FOOTAGE_KINDS = new Set(['实拍', '产品实拍', '使用场景', '录屏', '课件']);

export interface ChapterImagePlan {
  /** Shot numbers without a picture: drawn afresh. */
  fresh: number[];
  /** With an AI picture: drawn again, the new one made current. */
  redrawn: number[];
  /** With the writer's own picture: left alone unless overwriting. */
  own: number[];
  /** Without an image prompt (and no footage): not drawn. */
  unprompted: number[];
}

const trimmed = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/**
 * The shots the back end's chapter job takes, as it decides: a prompt and no
 * footage kind; then by the current picture's source (none, AI, or the
 * writer's own). `sources` maps a shot id to its current picture's source.
 */
export function chapterImagePlan(shots: readonly StoryboardShot[], sources: ReadonlyMap<number, string>): ChapterImagePlan {
  const plan: ChapterImagePlan = { fresh: [], redrawn: [], own: [], unprompted: [] };
  for (const s of shots) {
    if (FOOTAGE_KINDS.has(trimmed(s.visual_kind))) continue;
    const no = Number(s.shot_no) || 0;
    if (trimmed(s.image_prompt) === '') {
      plan.unprompted.push(no);
      continue;
    }
    if (trimmed(s.image_path) === '') plan.fresh.push(no);
    else if ((sources.get(s.id) ?? 'ai') === 'ai') plan.redrawn.push(no);
    else plan.own.push(no);
  }
  return plan;
}

/** "镜 1、2、3", the first 20 and a count of the rest. */
export function shotNumbers(nos: readonly number[]): string {
  const shown = nos.slice(0, 20).join('、');
  return nos.length > 20 ? `镜 ${shown} 等 ${nos.length} 镜` : `镜 ${shown}`;
}

/** The lines that say which shots the job draws and what it costs. */
export function chapterImagePlanLines(plan: ChapterImagePlan, overwrite: boolean): string[] {
  const drawn = plan.fresh.length + plan.redrawn.length + (overwrite ? plan.own.length : 0);
  const lines = [`共出图 ${drawn} 张，每张调用一次生图 API（按张计费）。`];
  if (plan.fresh.length) lines.push(`新出图：${shotNumbers(plan.fresh)}`);
  if (plan.redrawn.length) lines.push(`重画（已有 AI 图）：${shotNumbers(plan.redrawn)}；新图设为当前，原先选定的图留在该镜的候选里`);
  if (plan.own.length)
    lines.push(overwrite ? `覆盖自有图：${shotNumbers(plan.own)}；新图设为当前，原图留在候选里` : `跳过（自有图）：${shotNumbers(plan.own)}`);
  if (plan.unprompted.length) lines.push(`跳过（没有出图提示词）：${shotNumbers(plan.unprompted)}`);
  return lines;
}

/** A shot's candidate strip: its list as last read, the read in progress and the candidate being changed. */
export interface CandidateStripState {
  shotId: number;
  images: ShotImage[] | null;
  error: string | null;
  loading: boolean;
  expanded: boolean;
  busyId: number | null;
  /** Bumped to read the list again. */
  reloads: number;
}

export type CandidateStripAction =
  | { type: 'shot'; shotId: number }
  | { type: 'loaded'; images: ShotImage[] }
  | { type: 'failed'; error: string }
  | { type: 'reload' };

export const candidateStripState = (shotId: number): CandidateStripState => ({
  shotId,
  images: null,
  error: null,
  loading: false,
  expanded: false,
  busyId: null,
  reloads: 0,
});

export const candidateStripReducer = withFields(function candidateStripReducer(s: CandidateStripState, a: CandidateStripAction): CandidateStripState {
  switch (a.type) {
    case 'shot':
      // Another shot's list is not shown as this one's while it is read.
      return a.shotId === s.shotId ? s : { ...s, shotId: a.shotId, images: null, expanded: false };
    case 'loaded':
      return { ...s, images: a.images, error: null, loading: false };
    case 'failed':
      return { ...s, error: a.error, loading: false };
    case 'reload':
      return { ...s, reloads: s.reloads + 1 };
  }
});

/** An own-media batch: the file choice open, the picked files and their order, the import and its report. */
export interface MediaBatchState {
  picking: boolean;
  /** The picked files (null while no dialog is open). */
  files: string[] | null;
  natural: boolean;
  busy: boolean;
  report: ImportResult[] | null;
}

export type MediaBatchAction = { type: 'picked'; files: string[] } | { type: 'close' };

export const initialMediaBatch: MediaBatchState = { picking: false, files: null, natural: true, busy: false, report: null };

export const mediaBatchReducer = withFields(function mediaBatchReducer(s: MediaBatchState, a: MediaBatchAction): MediaBatchState {
  switch (a.type) {
    case 'picked':
      // New files start in natural order.
      return { ...s, files: a.files, natural: true };
    case 'close':
      return { ...s, files: null };
  }
});
