// Decisions of the chapter film, the task centre and the exports, kept apart
// from the components so they can be checked without a page.
import type { ChapterArtifactSummary, FilmTask, StoryboardShot } from '../../../api/types';
import { DEFAULT_TRANSITION, TRANSITIONS as CHOICES } from '../../../api/vocabulary';
import { withFields } from '../../../lib/fields';
import { filmIsStale, firstDone, resultOf, type MediaTask } from '../shared/tasks';
import { mediaTaskStatusLabel } from '../shared/vocabulary';
export { filmDoneText, filmProgressText } from '../../../lib/filmTexts';

export type Layout = 'list' | 'studio';

export type { FilmTask };

const str = (v: unknown) => (typeof v === 'string' ? v : '');

export const filmKey = (chapterId: number) => `film:${chapterId}`;

/** The film file of a task, when it is done and has one. */
export const filmResult: (t: FilmTask | null | undefined) => string | null = resultOf;

/** The newest finished film with a file. */
export const newestFilm: (tasks: readonly FilmTask[]) => FilmTask | null = firstDone;

/** Whether a clip finished after the newest film; no film means nothing to be stale. */
export const chapterFilmStale = (films: readonly FilmTask[], media: readonly MediaTask[]) => filmIsStale(newestFilm(films), media);

type TransitionName = (typeof CHOICES)[number]['value'];
export { DEFAULT_TRANSITION };

/** A few of the back end's transitions, each in the layout's own words or else the back end's label. */
const offer = (names: ReadonlyArray<readonly [TransitionName, string?]>) =>
  names.map(([value, label]) => ({ value, label: label ?? CHOICES.find((c) => c.value === value)!.label }));

export const TRANSITIONS: Record<Layout, ReadonlyArray<{ value: string; label: string }>> = {
  list: offer([['fade', '叠化（推荐）'], ['fadeblack', '黑场过渡'], ['slideleft'], ['none']]),
  studio: offer([['fade', '叠化（推荐）'], ['fadeblack', '黑场过渡'], ['fadewhite', '白场过渡'], ['none']]),
};

/** The button text for an "ffmpeg://download-progress" event. */
export const ffmpegProgressText = (p: { message?: unknown } | null | undefined) => str(p?.message) || '处理 ffmpeg…';

/**
 * Whether the chapter surely has no shot a film could take: no finished clip
 * and no picture of the writer's own (which a film may take as a still).
 */
export function nothingToFilm(summary: Pick<ChapterArtifactSummary, 'videos' | 'user_images'>): boolean {
  return summary.videos === 0 && summary.user_images === 0;
}

/** What the build itself answers for a chapter without a shot to film, by whether the work draws its images. */
export function noFilmShotText(drawsImages: boolean): string {
  return drawsImages
    ? '本章没有已出视频的分镜，无法合成成片（请先图生视频）'
    : '本章没有已出视频的分镜，无法合成成片（请先在编排视图里为分镜做「静图成片」，或用「导入视频」「一键铺满」配上画面）';
}

/** The film question's lead; the first-run download is told only while ffmpeg is missing. */
export const filmQuestionText = (hasFfmpeg: boolean) =>
  hasFfmpeg
    ? '将把本章已出视频的分镜（含配音）用 ffmpeg 拼成竖屏成片 mp4，合成按镜耗时。'
    : '将把本章已出视频的分镜（含配音）用 ffmpeg 拼成竖屏成片 mp4。首次会自动下载 ffmpeg（约 80MB，需联网），合成按镜耗时。';

/** `running` is this layout's progress text (empty counts as none); `marked` another run's key. */
export function filmButtonText(layout: Layout, running: string | null, marked: boolean): string {
  if (running !== null) return running || '成片中…';
  if (marked) return '后台成片中…';
  return layout === 'list' ? '生成本章成片' : '生成成片';
}


// ---- the task centre ----

export type RowKind = 'film' | 'video' | 'image' | 'tts';

export interface TaskRow {
  key: string;
  kind: RowKind;
  type: string;
  owner: string;
  status: string;
  statusLabel: string;
  error: string;
  updatedAt: string;
  /** The shot a media row belongs to; null for a film. */
  shotId: number | null;
}

export const ROW_TYPES: Record<RowKind, { label: string; color: string }> = {
  film: { label: '成片', color: 'purple' },
  video: { label: '视频', color: 'blue' },
  image: { label: '出图', color: 'cyan' },
  tts: { label: '配音', color: 'green' },
};

interface ChapterMediaTask extends MediaTask {
  shot_id?: number;
}

/** One row per media and film task, newest update first (times compared as text). */
export function taskCentreRows(
  media: readonly ChapterMediaTask[],
  films: readonly FilmTask[],
  shots: readonly StoryboardShot[],
  layout: Layout,
): TaskRow[] {
  const label = (status: string) => (layout === 'studio' && status === 'done' ? '完成' : mediaTaskStatusLabel(status));
  const numbers = new Map(shots.map((s) => [s.id, s.shot_no]));
  const shown = (v: unknown) => (typeof v === 'number' || (typeof v === 'string' && v !== '') ? String(v) : null);
  const rows: TaskRow[] = [
    ...media.map((t): TaskRow => {
      const kind: RowKind = t.kind === 'image' ? 'image' : t.kind === 'video' ? 'video' : 'tts';
      const shotId = typeof t.shot_id === 'number' ? t.shot_id : null;
      const no = shotId === null ? null : shown(numbers.get(shotId));
      return {
        key: `m${t.id}`,
        kind,
        type: ROW_TYPES[kind].label,
        owner: no !== null ? `镜${no}` : `镜#${shotId ?? ''}`,
        status: t.status,
        statusLabel: label(t.status),
        error: str(t.error),
        updatedAt: str(t.updated_at),
        shotId,
      };
    }),
    ...films.map(
      (t): TaskRow => ({
        key: `f${t.id}`,
        kind: 'film',
        type: ROW_TYPES.film.label,
        owner: '本章',
        status: t.status,
        statusLabel: label(t.status),
        error: str(t.error),
        updatedAt: str(t.updated_at),
        shotId: null,
      }),
    ),
  ];
  return rows.sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
}

// ---- the editing-app draft ----

export interface DraftResult {
  draftName: string;
  included: number;
  total: number;
  warnings: string[];
  draftPath: string;
}

export function asDraftResult(v: unknown): DraftResult {
  const o = (v && typeof v === 'object' ? v : {}) as Record<string, unknown>;
  return {
    draftName: str(o.draftName),
    included: Number(o.included) || 0,
    total: Number(o.total) || 0,
    warnings: Array.isArray(o.warnings) ? o.warnings.filter((w): w is string => typeof w === 'string') : [],
    draftPath: str(o.draftPath),
  };
}

/** The lines of the success dialog; the list layout adds the skipped hint and the note. */
export function draftReport(r: DraftResult, full: boolean): { name: string; included: string; warnings: string[]; note: string | null; path: string } {
  const skipped = full && r.included < r.total ? '（未出图的已跳过，出完再导会覆盖更新）' : '';
  return {
    name: `草稿名：${r.draftName}`,
    included: `已纳入 ${r.included}/${r.total} 个分镜${skipped}`,
    warnings: r.warnings,
    note: full
      ? '打开剪映即可在草稿箱看到；若剪映正开着，返回草稿箱或重启剪映刷新。 图片按配音时长停留，图 / 配音 / 字幕三轨分离，可自由改时长、换图、改字幕、加转场 / BGM。'
      : null,
    path: `位置：${r.draftPath}`,
  };
}

export const draftsDirTitle = (layout: Layout) => (layout === 'list' ? '选择剪映草稿目录（剪映『设置 → 草稿位置』里的那个路径）' : '选择剪映草稿目录');

// ---- the film button and the task centre ----

export interface FilmJobState {
  /** This layout's progress text while its build runs, else null. */
  text: string | null;
  asking: boolean;
  transition: string;
  hasFfmpeg: boolean;
}

export type FilmJobAction = { type: 'ask'; hasFfmpeg: boolean };

export const initialFilmJob = (): FilmJobState => ({ text: null, asking: false, transition: DEFAULT_TRANSITION, hasFfmpeg: false });

// Every question starts from the default transition.
export const filmJobReducer = withFields((s: FilmJobState, a: FilmJobAction): FilmJobState => ({ ...s, asking: true, transition: DEFAULT_TRANSITION, hasFfmpeg: a.hasFfmpeg }));

export interface CentreState {
  open: boolean;
  rows: TaskRow[];
  loading: boolean;
  /** The row being retried. */
  retrying: string | null;
}

export type CentreAction = { type: 'loaded'; rows: TaskRow[] | null };

export const initialCentre = (): CentreState => ({ open: false, rows: [], loading: false, retrying: null });

// A failed read keeps the rows shown.
export const centreReducer = withFields((s: CentreState, a: CentreAction): CentreState => ({ ...s, loading: false, rows: a.rows ?? s.rows }));
