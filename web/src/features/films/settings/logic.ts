// Pure decisions of the film settings: art style presets, the fit mode and
// the subtitle note.
import type { FilmSubtitleOptions } from '../../../api/types';
import { withFields } from '../../../lib/fields';

/** How image-to-video services react to a style. */
export type StyleReview = 'safe' | 'warn' | 'block';

export interface ArtStylePreset {
  id: string;
  label: string;
  description: string;
  review: StyleReview;
  /** Stored as the work's art style when chosen. */
  prompt: string;
}

export const ART_STYLE_PRESETS: readonly ArtStylePreset[] = [
  {
    id: 'webtoon_realbody',
    label: '韩漫 · 写实身材 + 动漫脸（防真人误判）',
    description: '身体姿态写实有张力、脸是明确动漫脸；webtoon 主流，图生视频最不易被判真人',
    review: 'safe',
    prompt:
      '韩式网漫（webtoon）画风，明确的动漫二次元人物：面部为动漫脸——二次元五官、干净描线、赛璐璐/柔和厚涂上色、非写实皮肤（无毛孔、无真实皮肤质感）；人体结构、身材比例与姿态动态写实自然、有张力；平面插画式背景、均匀柔和打光、无景深虚化，通透明亮色彩，高清高细节，竖屏半身',
  },
  {
    id: 'guoman_2_5d',
    label: '精致国漫 / 2.5D 半写实',
    description: '原神/黑神话那种：写实结构 + 风格化光影，漫剧主流',
    review: 'safe',
    prompt:
      '精致国漫风、2.5D 半写实 CG：写实的人物结构与立体光影，但明确风格化（非真人照片），新中式色彩 + 二次元通透光影，细腻厚涂质感，电影级构图，高清高细节，竖屏半身',
  },
  {
    id: 'anime_cel',
    label: '日系动漫 / 赛璐璐（最防真人·保底）',
    description: '最平的二次元平涂：Seedream 等写实底模压不住、图生视频老判真人时用它，最不易被判真人',
    review: 'safe',
    prompt:
      '日系二维动漫赛璐璐风格，明确的二次元动画截图（非真人、非写实照片、非3D写实）：干净描线、纯色平涂上色、扁平无真实皮肤质感、鲜明二次元配色、番剧作画质感、精致大眼与发丝光，竖屏半身',
  },
  {
    id: 'guofeng_painting',
    label: '唯美厚涂 / 国风插画',
    description: '古风言情、新中式厚涂',
    review: 'safe',
    prompt: '唯美厚涂国风插画：细腻厚涂笔触，新中式古典色彩，柔美光影，工笔与水彩质感融合，言情/仙侠氛围，竖屏半身',
  },
  {
    id: 'pixar_3d',
    label: '3D 皮克斯 / 卡通渲染',
    description: '迪士尼/皮克斯立体卡通',
    review: 'safe',
    prompt: '3D 卡通渲染、皮克斯/迪士尼风格：圆润立体的卡通造型，明亮柔和的全局光照，夸张可爱的表情，电影级 3D 动画质感，竖屏半身',
  },
  {
    id: 'cinematic_cg',
    label: '写实电影 CG（偏写实，可能偶尔被拦）',
    description: '虚幻引擎写实，但仍非真人照片',
    review: 'warn',
    prompt:
      '电影级 3D CG 渲染、写实风格人物（非真人照片）：影视级柔和布光，浅景深背景虚化，虚幻引擎/Octane 渲染质感，精细材质与皮肤次表面散射，高清高细节，竖屏半身',
  },
  {
    id: 'photoreal',
    label: '仿真人 / 实拍写真（需审核宽松供应商）',
    description: 'photorealistic 真人感——火山图生视频会拦，请配审核宽松的供应商',
    review: 'block',
    prompt: '真实人像摄影、实拍照片、photorealistic 写实风格：柔和影棚布光，浅景深背景虚化，85mm 人像镜头，真实皮肤纹理，高清高细节，竖屏半身肖像',
  },
];

export const REVIEW_NOTES: Record<StyleReview, string> = {
  safe: '✅ 图生视频可过审',
  warn: '⚠️ 偏写实，图生视频可能偶尔被拦',
  block: '⛔ 真人风，火山图生视频会拦，需用审核宽松的生图/视频供应商',
};

/** The preset shown as selected: the one whose prompt is the trimmed text, the first for an empty text. */
export function presetForStyle(style: string | null | undefined): ArtStylePreset | undefined {
  const t = (style ?? '').trim();
  if (!t) return ART_STYLE_PRESETS[0];
  return ART_STYLE_PRESETS.find((p) => p.prompt === t);
}

/** The selector's text for a preset: its label, marked for warn and block. */
export function presetOptionLabel(p: ArtStylePreset): string {
  return p.review === 'warn' ? `${p.label} ⚠️` : p.review === 'block' ? `${p.label} ⛔` : p.label;
}

export type StyleLineTone = 'warning' | 'danger' | 'secondary';

/** The line under the picker's row. */
export function artStyleLine(locked: boolean, preset: ArtStylePreset | undefined): { text: string; tone: StyleLineTone } {
  if (locked)
    return {
      text: '🔒 本作品已生成图片，画风已锁定（保证全片风格一致）。如需换画风，点「强制修改」或先清空已生成的图片。',
      tone: 'warning',
    };
  if (preset?.review === 'block') return { text: REVIEW_NOTES.block, tone: 'danger' };
  if (preset?.review === 'warn') return { text: REVIEW_NOTES.warn, tone: 'warning' };
  return { text: '画风为项目级：选一次，整部作品的分镜出图 + 设定集角色图都统一用它。', tone: 'secondary' };
}

export type FitMode = 'blur' | 'crop';

export const FIT_MODE_KEY = 'film_fit_mode';

/** The stored fit mode as the film builder reads it: "crop" (any case, blanks around), else blur. */
export function readFitMode(raw: string | null | undefined): FitMode {
  return typeof raw === 'string' && raw.trim().toLowerCase() === 'crop' ? 'crop' : 'blur';
}

export const FIT_MODE_OPTIONS: ReadonlyArray<{ value: FitMode; label: string }> = [
  { value: 'blur', label: '完整显示 + 模糊背景（推荐）' },
  { value: 'crop', label: '裁切铺满' },
];

const SUBTITLE_NOTE =
  '字幕取自每镜对白（没有对白取旁白），过长自动折行、分条；emoji 不烧进画面（剪映草稿仍保留原文）；个别生僻字不在附带字体里，会由系统字体补上显示，字形风格可能略有不同。字幕字体：Noto Sans CJK SC Bold（SIL Open Font License 1.1）。';

/** The note under the subtitle control. */
export function subtitleNote(o: Pick<FilmSubtitleOptions, 'burn_is_default' | 'content_type'>): string {
  if (!o.burn_is_default) return SUBTITLE_NOTE;
  return `${o.content_type === 'product' ? '带货作品默认开启' : '此类作品默认关闭'}。${SUBTITLE_NOTE}`;
}

/** The warnings shown while burning, in order. */
export function subtitleWarnings(o: Pick<FilmSubtitleOptions, 'burn' | 'font_error' | 'font_rewritten' | 'filter_status'>): string[] {
  if (!o.burn) return [];
  const out: string[] = [];
  if (o.font_error) out.push(o.font_error);
  else if (o.font_rewritten) out.push('附带字幕字体此前不存在或已损坏，已用应用内置的字体重新写出。');
  if (o.filter_status === 'unavailable')
    out.push('当前 ffmpeg 不支持字幕烧录（没有 subtitles 滤镜），本次成片将不烧字幕；字幕仍保留在剪映草稿里。');
  return out;
}

// ---- the art style picker and the subtitle control ----

export interface StyleState {
  /** What the box holds; `saved` what the work has. */
  text: string;
  saved: string;
  locked: boolean;
  saving: boolean;
}

type StyleAction = { type: 'work style'; style: string };

export const initialStyle = (style: string): StyleState => ({ text: style, saved: style.trim(), locked: false, saving: false });

export const styleReducer = withFields(function styleReducer(s: StyleState, a: StyleAction): StyleState {
  switch (a.type) {
    case 'work style':
      return { ...s, text: a.style, saved: a.style.trim() };
  }
});

export interface SubtitleState {
  opts: FilmSubtitleOptions | null;
  error: string | null;
  busy: boolean;
}

type SubtitleAction =
  | { type: 'reset' }
  | { type: 'options'; opts: FilmSubtitleOptions }
  | { type: 'patch'; patch: Partial<Pick<FilmSubtitleOptions, 'burn' | 'style'>> };

export const initialSubtitles = (): SubtitleState => ({ opts: null, error: null, busy: false });

export const subtitleReducer = withFields(function subtitleReducer(s: SubtitleState, a: SubtitleAction): SubtitleState {
  switch (a.type) {
    case 'reset':
      return { ...s, opts: null };
    case 'options':
      return { ...s, opts: a.opts, error: null };
    case 'patch':
      return s.opts ? { ...s, opts: { ...s.opts, ...a.patch } } : s;
  }
});
