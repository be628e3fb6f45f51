// The rules of a shot's clip and dubbing without a screen: task records,
// button texts, the clip dialog's choices, the chapter job texts and
// summaries, the voice summary and the own-audio import.
import type { Character, StoryboardShot } from '../../../api/types';
import { withFields } from '../../../lib/fields';
import { shotLine } from '../shared/vocabulary';

export { asMediaTasks, firstDone, filmIsStale, resultOf, type MediaTask } from '../shared/tasks';
import type { MediaTask } from '../shared/tasks';

const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp']);

/** Whether a stored clip is a still picture: by the extension of its last path component. */
export function isImageFile(path: string | null | undefined): boolean {
  if (!path) return false;
  const name = path.split(/[\\/]/).pop() ?? '';
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return false;
  return IMAGE_EXTENSIONS.has(name.slice(dot + 1).toLowerCase());
}

// ---- the video panel ----

export const isActivePhase = (phase: string) => phase === 'submit' || phase === 'running';
export const isActiveStatus = (status: string | undefined) => status === 'running' || status === 'pending';
export const phaseText = (phase: string) => (phase === 'submit' ? '提交中…' : '生成中…');

export function videoBusy(submitting: boolean, phase: string, latest: MediaTask | undefined): boolean {
  return submitting || isActivePhase(phase) || isActiveStatus(latest?.status);
}

export function videoButtonText(busy: boolean, phase: string, latest: MediaTask | undefined, hasResult: boolean): string {
  if (busy) return phaseText(phase);
  if (latest?.status === 'failed') return '重试';
  return hasResult ? '重新生成视频' : '生成视频';
}

/** What `preview_shot_video` answers. */
export interface VideoPreview {
  has_first_frame: boolean;
  prompt: string;
  duration: number;
  next_shot_id: number | null;
  next_shot_has_image: boolean;
  supports_last_frame: boolean;
}

export function asVideoPreview(v: unknown): VideoPreview {
  const o = (v && typeof v === 'object' ? v : {}) as Record<string, unknown>;
  return {
    has_first_frame: o.has_first_frame === true,
    prompt: typeof o.prompt === 'string' ? o.prompt : '',
    duration: typeof o.duration === 'number' ? o.duration : 5,
    next_shot_id: typeof o.next_shot_id === 'number' ? o.next_shot_id : null,
    next_shot_has_image: o.next_shot_has_image === true,
    supports_last_frame: o.supports_last_frame === true,
  };
}

export const DURATIONS = [4, 5, 6, 8, 10] as const;
export const LONG_TARGETS: ReadonlyArray<{ value: number; label: string }> = [
  { value: 0, label: '关闭（单段）' },
  { value: 10, label: '续写到 10 秒' },
  { value: 15, label: '续写到 15 秒' },
  { value: 20, label: '续写到 20 秒' },
  { value: 30, label: '续写到 30 秒' },
];

/** The dialog's duration: the preview's when it is one of the offered values, else the nearest offered one. */
export function snapDuration(secs: number): number {
  let best: number = DURATIONS[0];
  for (const d of DURATIONS) if (Math.abs(d - secs) < Math.abs(best - secs)) best = d;
  return best;
}

/** A long take only when its target goes beyond the chosen duration. */
export const isLongTake = (target: number, duration: number) => target > duration;

export const canLinkNext = (p: VideoPreview) => p.supports_last_frame && p.next_shot_id !== null && p.next_shot_has_image;

export function linkNextNote(p: VideoPreview): string {
  if (!p.supports_last_frame) return '当前视频供应商不支持首尾帧（可换火山方舟 / 海螺 / 智谱）';
  if (p.next_shot_id === null) return '本章最后一镜，没有下一镜可衔接';
  if (p.next_shot_has_image) return '以下一镜的出图作尾帧，本镜画面收束到它 —— 转场更连贯，不额外花钱';
  return '下一镜还没出图，先给它出图才能作尾帧';
}

/** The request the confirmed clip dialog sends. */
export type ClipRequest =
  | { kind: 'still'; duration: number }
  | { kind: 'long'; targetSecs: number }
  | { kind: 'single'; promptOverride: string | undefined; durationOverride: number; lastFrameShotId: number | null };

export interface ClipChoice {
  mode: 'still' | 'motion';
  prompt: string;
  duration: number;
  longTarget: number;
  linkNext: boolean;
}

export function clipRequest(c: ClipChoice, p: VideoPreview): ClipRequest {
  if (c.mode === 'still') return { kind: 'still', duration: c.duration };
  if (isLongTake(c.longTarget, c.duration)) return { kind: 'long', targetSecs: c.longTarget };
  return {
    kind: 'single',
    promptOverride: c.prompt.trim() || undefined,
    durationOverride: c.duration,
    lastFrameShotId: c.linkNext && canLinkNext(p) ? p.next_shot_id : null,
  };
}

// ---- chapter media jobs ----

export type MediaKind = 'video' | 'audio';

export const JOB_KINDS: Record<MediaKind, { noun: string; own: string; overwriteLabel: string; overwriteHint: string }> = {
  video: {
    noun: '视频',
    own: '自导入或静图成片的视频',
    overwriteLabel: '同时覆盖我导入的 / 本地合成的视频',
    overwriteHint: '已有自导入视频或静图成片的镜头默认跳过；勾选后会重新生成，原产物仍保留为旧版本',
  },
  audio: {
    noun: '配音',
    own: '自导入的配音',
    overwriteLabel: '同时覆盖我导入的配音',
    overwriteHint: '已有自导入配音的镜头默认跳过；勾选后会重新配音，原配音仍保留为旧版本',
  },
};

export const chapterVideoKey = (chapterId: number) => `vid:${chapterId}`;
export const chapterAudioKey = (chapterId: number) => `aud:${chapterId}`;

export function chapterVideoJobText(n: number): string {
  return `将尝试为本章最多 ${n} 个已出图分镜逐个图生视频（竖屏 9:16 · 720p · 约 5 秒/镜；已有自导入视频或静图成片的镜头默认跳过），按时长计费、串行较慢（单镜数分钟）。`;
}

export function chapterAudioJobText(n: number): string {
  return `将尝试为本章最多 ${n} 个有对白/旁白的分镜调用配音 API（已有自导入配音的镜头默认跳过；TTS 按字符计费），确定继续？`;
}

export interface Report {
  level: 'info' | 'warning' | 'success';
  text: string;
  seconds: number;
}

export function skippedCount(result: unknown): number {
  const ids = result && typeof result === 'object' ? (result as { skipped_shot_ids?: unknown }).skipped_shot_ids : undefined;
  return Array.isArray(ids) ? ids.length : 0;
}

/** How a chapter video or dubbing job ended; `failed` counts the shots whose run failed. */
export function chapterMediaReport(kind: MediaKind, skipped: number, attempted: number, stopped: boolean, failed = 0): Report {
  const k = JOB_KINDS[kind];
  const s = `已跳过 ${skipped} 个已有${k.own}的镜头（如需重新生成请勾选覆盖，或在该镜单独生成）`;
  if (stopped)
    return {
      level: 'info',
      text: skipped > 0 ? `已停止全章${k.noun}生成；${s}` : `已停止全章${k.noun}生成（已完成的镜头保留，其余镜头未处理）`,
      seconds: 5,
    };
  if (skipped > 0 && attempted === 0)
    return {
      level: 'warning',
      text: `本章可生成${k.noun}的镜头都已有${k.own}，${skipped} 个已全部跳过，没有生成新${k.noun}。如需重新生成请勾选「${k.overwriteLabel}」，或在该镜单独生成`,
      seconds: 6,
    };
  // The retry hint only when a shot failed: with every shot done it points at nothing.
  const done = failed > 0 ? `全章${k.noun}生成完成（失败镜可单独重试）` : `全章${k.noun}生成完成`;
  return skipped > 0 ? { level: 'success', text: `${done}；${s}`, seconds: 6 } : { level: 'success', text: done, seconds: 3 };
}

// ---- voices ----

export interface Voice {
  id: string;
  label: string;
  gender: string;
}

export function asVoices(v: unknown): Voice[] {
  return Array.isArray(v) ? v.filter((x): x is Voice => !!x && typeof x === 'object' && typeof (x as Voice).id === 'string') : [];
}

export const AI_VOICE = '__ai__';

const sex = (v: Voice) => (v.gender === 'male' ? '男' : '女');
export const voiceOptionLabel = (v: Voice) => `${v.label}（${sex(v)}）`;

/** A voice id as the writer reads it. */
export function voiceLabel(id: string | null | undefined, catalogue: readonly Voice[]): string {
  const t = (id ?? '').trim();
  if (!t) return '';
  if (t === AI_VOICE) return '🤖 由 AI 决定';
  const v = catalogue.find((x) => x.id === t);
  return v ? voiceOptionLabel(v) : t;
}

export interface VoiceSummary {
  label: string;
  warn: boolean;
  jumpTo?: 'bible' | 'tts';
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

/** Which voice will speak the shot, first match wins. */
export function voiceSummary(
  shot: StoryboardShot,
  characters: readonly Pick<Character, 'name' | 'voice_id'>[],
  narrator: string | null | undefined,
  catalogue: readonly Voice[],
  productVoice?: string | null,
): VoiceSummary {
  const voiceOf = (name: string) => {
    const c = characters.find((x) => x.name.trim() === name.trim());
    const v = c ? str(c.voice_id).trim() : '';
    return v || null;
  };
  const speaker = str(shot.speaker).trim();
  if (speaker) {
    const v = voiceOf(speaker);
    if (v) return { label: `${speaker} · ${voiceLabel(v, catalogue)}`, warn: false };
  }
  const names = (Array.isArray(shot.characters) ? shot.characters : []).map((n) => str(n).trim()).filter(Boolean);
  for (const name of names) {
    const v = voiceOf(name);
    if (v) return { label: `${name} · ${voiceLabel(v, catalogue)}`, warn: false };
  }
  if (str(shot.dialogue).trim() && names.length > 0) return { label: `角色未设音色：${names.join('、')}`, warn: true, jumpTo: 'bible' };
  if (productVoice && productVoice.trim()) return { label: `商品音色 · ${voiceLabel(productVoice, catalogue)}`, warn: false };
  if (narrator && narrator.trim()) return { label: `旁白默认 · ${voiceLabel(narrator, catalogue)}`, warn: false };
  return { label: '未设音色（将用供应商默认）', warn: true, jumpTo: 'tts' };
}

/** Whether a shot has anything to speak. */
export const canDub = (shot: StoryboardShot) => str(shot.dialogue).trim() !== '' || str(shot.narration).trim() !== '';

export function dubButtonText(busy: boolean, phase: string, latest: MediaTask | undefined, hasResult: boolean): string {
  if (busy) return phase === 'submit' ? '提交中…' : phase === 'running' ? '生成中…' : '配音中…';
  if (latest?.status === 'failed') return '重试';
  return hasResult ? '重新配音' : '配音';
}

// ---- own-audio import ----

export interface ProbeResult {
  path: string;
  ok: boolean;
  duration_ms?: number | null;
  error?: string | null;
}

export function asProbes(v: unknown): ProbeResult[] {
  return Array.isArray(v) ? (v.filter((x) => x && typeof x === 'object' && typeof (x as ProbeResult).path === 'string') as ProbeResult[]) : [];
}

/** "12.3 秒" below a minute, else "1:05.3". */
export function audioDurationText(ms: number): string {
  const secs = ms / 1000;
  if (secs < 60) return `${secs.toFixed(1)} 秒`;
  const m = Math.floor(secs / 60);
  return `${m}:${(secs - m * 60).toFixed(1).padStart(4, '0')}`;
}

export function audioImportAlert(files: number, shots: number, unreadable: number): { type: 'error' | 'warning' | 'info' | 'success'; text: string } {
  if (shots === 0) return { type: 'error', text: '本章还没有分镜，无法导入配音' };
  if (files > shots) return { type: 'warning', text: `选了 ${files} 个音频，本章只有 ${shots} 个镜头：多出的 ${files - shots} 个将被忽略` };
  if (files < shots) return { type: 'info', text: `选了 ${files} 个音频，本章有 ${shots} 个镜头：只导入前 ${files} 个镜头，后面的镜头不变` };
  if (unreadable > 0) return { type: 'warning', text: `${files} 个音频与 ${shots} 个镜头数量一致，但有 ${unreadable} 个文件无法读取，导入时将失败` };
  return { type: 'success', text: `${files} 个音频与 ${shots} 个镜头一一对应` };
}

/** The files among the first `count` whose probe failed. */
export function unreadableCount(paths: readonly string[], probes: readonly ProbeResult[], count: number): number {
  return paths.slice(0, count).filter((p) => probes.some((r) => r.path === p && !r.ok)).length;
}

/** The shot as one line for the audio table: narration first, then dialogue, action, image prompt. */
export const audioShotDescription = (shot: StoryboardShot): string => shotLine(shot, ['narration', 'dialogue', 'action', 'image_prompt'], 24);

// ---- the studio's action grid ----

/** Two columns for up to two buttons, else one per button (at most four). */
export const gridColumns = (buttons: number) => (buttons <= 2 ? 2 : Math.min(buttons, 4));

// ---- what a chapter video or dubbing job redoes ----

export interface ChapterMediaPlan {
  /** Shot numbers without a finished clip (dubbing) of the kind: made afresh. */
  fresh: number[];
  /** With a generated one: made again, the new one current. */
  redone: number[];
  /** With the writer's own: skipped unless overwriting. */
  own: number[];
}

interface PlannedTask extends MediaTask {
  shot_id?: number;
  provider_id?: number | string | null;
  id: number;
}

/**
 * The back end's split of the job's shots: by the newest finished task of the
 * kind ("video" or "tts"), the writer's own (no provider) or a generated one.
 * `tasks` are the chapter's media tasks; their order does not matter.
 */
export function chapterMediaPlan(shots: readonly { id: number; shot_no?: unknown }[], tasks: readonly PlannedTask[], kind: string): ChapterMediaPlan {
  const newest = new Map<number, PlannedTask>();
  for (const t of tasks) {
    if (t.kind !== kind || t.status !== 'done' || !t.result_path || typeof t.shot_id !== 'number') continue;
    const seen = newest.get(t.shot_id);
    if (!seen || t.id > seen.id) newest.set(t.shot_id, t);
  }
  const plan: ChapterMediaPlan = { fresh: [], redone: [], own: [] };
  for (const s of shots) {
    const no = Number(s.shot_no) || 0;
    const done = newest.get(s.id);
    if (!done) plan.fresh.push(no);
    else if (done.provider_id === null || done.provider_id === undefined) plan.own.push(no);
    else plan.redone.push(no);
  }
  return plan;
}

const numbers = (nos: readonly number[]) => {
  const shown = nos.slice(0, 20).join('、');
  return nos.length > 20 ? `镜 ${shown} 等 ${nos.length} 镜` : `镜 ${shown}`;
};

/** The lines that say which shots the job makes, makes again or skips, and what it costs. */
export function chapterMediaPlanLines(plan: ChapterMediaPlan, kind: 'video' | 'audio', overwrite: boolean): string[] {
  const what = kind === 'video' ? '视频' : '配音';
  const made = plan.fresh.length + plan.redone.length + (overwrite ? plan.own.length : 0);
  const cost = kind === 'video' ? '每镜一次图生视频（按时长计费）' : '每镜一次配音（按字符计费）';
  const lines = [`共生成${what} ${made} 镜，${cost}。`];
  if (plan.fresh.length) lines.push(`新生成：${numbers(plan.fresh)}`);
  if (plan.redone.length) lines.push(`重做（已有 AI ${what}）：${numbers(plan.redone)}；新的设为当前，旧的仍在任务记录里`);
  if (plan.own.length)
    lines.push(overwrite ? `覆盖自导入${what}：${numbers(plan.own)}` : `跳过（自导入${what}）：${numbers(plan.own)}`);
  return lines;
}

// ---- the studio's media column ----

export type MediaTab = 'image' | 'video' | 'audio';
export type TopTab = 'shot' | 'film';
type MediaFile = { path: string; src: string | null };

/** What the column shows of one shot. */
export interface ShotMedia {
  forShot: number;
  picture: string | null;
  clip: MediaFile | null;
  audio: MediaFile | null;
  videoStatus: string;
  audioStatus: string;
}

export interface StudioFilm {
  src: string | null;
  stale: boolean;
}

export interface ClipDraft {
  preview: VideoPreview;
  choice: ClipChoice;
}

export interface PanelState {
  /** The shot the state below belongs to. */
  shotId: number;
  tab: MediaTab;
  top: TopTab;
  film: StudioFilm | null;
  media: ShotMedia | null;
  /** Busy is per panel, not per shot; `clip` while a clip of its own runs, `dub` the request of its dubbing. */
  busy: { phase: string; clip: boolean; dub?: string } | null;
  /** The shot whose picture or dubbing is being imported. */
  importing: { image: number | null; audio: number | null };
  /** Rises when the candidate strip should read again. */
  candidates: number;
  /** The tasks behind the record button, with the kind they are of. */
  records: { kind: string; tasks: MediaTask[] };
  clip: ClipDraft | null;
  /** The shot for which the tab already followed a running clip. */
  switchedFor: number | null;
}

export type PanelAction =
  | { type: 'shot'; id: number }
  | { type: 'media'; media: ShotMedia; imageGen: boolean }
  | { type: 'phase'; phase: string }
  | { type: 'picture busy'; on: boolean }
  | { type: 'importing'; kind: 'image' | 'audio'; shotId: number }
  | { type: 'imported'; kind: 'image' | 'audio'; shotId: number }
  | { type: 'candidates' }
  | { type: 'clip choice'; choice: ClipChoice };

export function initialPanel(shotId: number, tab: MediaTab): PanelState {
  return {
    shotId,
    tab,
    top: 'shot',
    film: null,
    media: null,
    busy: null,
    importing: { image: null, audio: null },
    candidates: 0,
    records: { kind: '', tasks: [] },
    clip: null,
    switchedFor: null,
  };
}

export const panelReducer = withFields(function panelReducer(s: PanelState, a: PanelAction): PanelState {
  switch (a.type) {
    case 'shot':
      // A new current shot starts idle.
      return a.id === s.shotId ? s : { ...s, shotId: a.id, busy: null, media: null };
    case 'media': {
      if (a.media.forShot !== s.shotId) return s;
      // A clip still on its way is what the writer wants to see first, once per shot.
      const follow = a.imageGen && s.switchedFor !== a.media.forShot;
      const tab = follow && isActiveStatus(a.media.videoStatus) ? 'video' : s.tab;
      return { ...s, media: a.media, tab, switchedFor: follow ? a.media.forShot : s.switchedFor };
    }
    case 'phase':
      return s.busy ? { ...s, busy: { ...s.busy, phase: a.phase } } : s;
    case 'picture busy':
      if (a.on) return { ...s, busy: { phase: 'submit', clip: false } };
      return s.busy && !s.busy.clip ? { ...s, busy: null } : s;
    case 'importing':
      return { ...s, importing: { ...s.importing, [a.kind]: a.shotId } };
    case 'imported':
      return s.importing[a.kind] === a.shotId ? { ...s, importing: { ...s.importing, [a.kind]: null } } : s;
    case 'candidates':
      return { ...s, candidates: s.candidates + 1 };
    case 'clip choice':
      return s.clip ? { ...s, clip: { ...s.clip, choice: a.choice } } : s;
  }
});

/** The task kind behind a tab's record button. */
export const recordKind = (tab: MediaTab) => (tab === 'image' ? 'image' : tab === 'video' ? 'video' : 'tts');

/**
 * The status the column's tag shows for its tab. A shot's own "pending" only
 * says it has no picture yet: it is queued only while an image task waits or
 * runs, and otherwise shows no tag.
 */
export function panelTabStatus(s: PanelState, shotStatus: string): string {
  if (s.tab === 'image') {
    if (shotStatus !== 'pending') return shotStatus;
    const latest = s.records.kind === 'image' ? s.records.tasks[0]?.status : undefined;
    return isActiveStatus(latest) ? latest! : '';
  }
  const m = s.media && s.media.forShot === s.shotId ? s.media : null;
  return (s.tab === 'video' ? m?.videoStatus : m?.audioStatus) ?? '';
}

/**
 * The shots the timeline counts as done: with a finished picture, and in a
 * work that does not draw its pictures also with a finished clip (its shots
 * are filmed or filled, not drawn).
 */
export function shotsDone(shots: ReadonlyArray<{ id: number; status: string; image_path?: string | null }>, clips: ReadonlyMap<number, unknown>, drawsImages: boolean): number {
  return shots.filter((s) => (s.status === 'done' && !!s.image_path) || (!drawsImages && clips.has(s.id))).length;
}

// ---- a shot card's clip and dubbing panels ----

export interface CardPanelState {
  /** A clip submitted or a dubbing synthesised by this panel, until the call returns. */
  working: boolean;
  importing: boolean;
  /** The clip question with the shot's first frame. */
  dialog: (ClipDraft & { frame: string | null }) | null;
  /** The file the last synthesis made, shown until the task list names it. */
  fresh: MediaFile | null;
  /** The request of this panel's dubbing while it runs; its 停止 cancels it. */
  run: string | null;
}

export type CardPanelAction = { type: 'clip choice'; choice: ClipChoice };

export const initialCardPanel = (): CardPanelState => ({ working: false, importing: false, dialog: null, fresh: null, run: null });

// A choice made after the dialog closed changes nothing.
export const cardPanelReducer = withFields((s: CardPanelState, a: CardPanelAction): CardPanelState =>
  s.dialog ? { ...s, dialog: { ...s.dialog, choice: a.choice } } : s,
);
