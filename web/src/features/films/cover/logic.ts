// Pure decisions of the cover dialog.
import type { CoverOptions, CoverResult, CoverShotOption } from '../../../api/types';
import { withFields } from '../../../lib/fields';

export type CoverSource = 'shot' | 'file';

/** A clip length the dialog can rely on. */
function knownSecs(secs: number | null | undefined): number | null {
  return typeof secs === 'number' && Number.isFinite(secs) && secs > 0 ? secs : null;
}

export function shotOptionLabel(s: Pick<CoverShotOption, 'index' | 'label' | 'has_video'>): string {
  const label = s.label.trim() || '（无文字）';
  return `第 ${s.index} 镜 · ${label}（${s.has_video ? '视频帧' : '分镜图'}）`;
}

export function frameTimePlaceholder(shot: Pick<CoverShotOption, 'has_video' | 'video_secs'> | undefined): string {
  if (!shot?.has_video) return '该镜用分镜图';
  return knownSecs(shot.video_secs) !== null ? '留空 = 视频中点' : '留空 = 首帧';
}

/** The hint under the frame time; none for a shot without a video. */
export function frameTimeHint(shot: Pick<CoverShotOption, 'has_video' | 'video_secs'> | undefined): string | null {
  if (!shot?.has_video) return null;
  const secs = knownSecs(shot.video_secs);
  if (secs === null) return '读不到视频时长：留空取首帧，超出视频长度时取最后一帧';
  const t = secs.toFixed(2);
  return `本镜视频 ${t} 秒，可填 0–${t}；留空取中点，填到片尾取最后一帧`;
}

/** The frame time to send: the entered value within 0 … clip length; none when empty or not a shot. */
export function frameTimeToSend(source: CoverSource, value: number | null | undefined, secs: number | null | undefined): number | undefined {
  if (source !== 'shot' || typeof value !== 'number' || !Number.isFinite(value)) return undefined;
  const len = knownSecs(secs);
  const low = Math.max(0, value);
  return len === null ? low : Math.min(low, len);
}

/** The title suggestions: the default first, then the candidates; blanks and repeats removed. */
export function titleSuggestions(defaultTitle: string, candidates: readonly string[]): string[] {
  const out: string[] = [];
  for (const t of [defaultTitle, ...candidates]) {
    const v = (t ?? '').trim();
    if (v && !out.includes(v)) out.push(v);
  }
  return out;
}

export function coverNote(fitMode: string, hasCandidates: boolean): string {
  const fit = fitMode.trim().toLowerCase() === 'crop' ? '裁切铺满' : '完整显示 + 模糊背景';
  const base = `输出 1080×1920 PNG。画面放法跟随成片设置（当前：${fit}）。标题最多 3 行，用应用附带的 Noto Sans CJK SC 粗体，emoji 会被去掉；文字放在主页网格 3:4 裁切范围内，避开播放页顶部与底部的界面区域。`;
  return hasCandidates ? `${base}标题下拉里有商品的标题候选。` : base;
}

/** The progress text of an "ffmpeg://download-progress" message. */
export function progressText(message: string | null | undefined): string {
  return typeof message === 'string' && message.trim() ? message : '处理 ffmpeg…';
}

// ---- the dialog's state ----

/** The choices a cover is made from; changing one drops the preview. */
export interface CoverChoice {
  source: CoverSource;
  shotId: number | null;
  atSecs: number | null;
  filePath: string;
  title: string;
  style: string;
}

export interface CoverState extends CoverChoice {
  options: CoverOptions | null;
  loadError: string | null;
  preview: CoverResult | null;
  generating: boolean;
  progress: string;
  saving: boolean;
}

type CoverAction = { type: 'options'; options: CoverOptions } | { type: 'choice'; patch: Partial<CoverChoice> } | { type: 'generating'; on: boolean };

export const initialCover = (): CoverState => ({
  options: null,
  loadError: null,
  source: 'shot',
  shotId: null,
  atSecs: null,
  filePath: '',
  title: '',
  style: '',
  preview: null,
  generating: false,
  progress: '',
  saving: false,
});

export const coverReducer = withFields(function coverReducer(s: CoverState, a: CoverAction): CoverState {
  switch (a.type) {
    case 'options': {
      const o = a.options;
      // Without a shot to take a frame from, the cover starts from a picture of the writer's.
      return { ...s, options: o, title: o.default_title ?? '', style: o.default_style ?? '', shotId: o.shots[0]?.shot_id ?? null, source: o.shots.length > 0 ? 'shot' : 'file' };
    }
    case 'choice':
      return { ...s, ...a.patch, preview: null };
    case 'generating':
      return a.on ? { ...s, generating: true, progress: '生成中…' } : { ...s, generating: false };
  }
});
