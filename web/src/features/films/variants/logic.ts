// The film variants' pure side: batch combinations with their names, the cap
// advice, duplicate detection, unique names, the parameter descriptions, and
// the state a status row shows.
import type { BgmFileOption, FilmSubtitleOptions, FilmTask, Project, StoryboardShot, ValueLabel, VariantExportItem, VariantFilmStatus, VariantProgress } from '../../../api/types';
import { DEFAULT_TRANSITION, DEFAULT_TRANSITION_SECS, TRANSITIONS as PUBLISHED_TRANSITIONS } from '../../../api/vocabulary';
import { withFields } from '../../../lib/fields';

export const MAX_COMBOS = 12;
export const MAX_VARIANTS = 50;
export const NAME_MAX = 40;
export const SEED_MAX = 2 ** 53 - 1;
export const DEFAULT_SECS: number = DEFAULT_TRANSITION_SECS;

/** Every transition the back end accepts, in its words. */
export const TRANSITIONS: readonly ValueLabel[] = PUBLISHED_TRANSITIONS;
export const TRANSITION_SECS: readonly number[] = [DEFAULT_SECS, 0.5, 0.8, 1];

export const transitionLabel = (name: string) => TRANSITIONS.find((t) => t.value === name)?.label ?? name;

export interface BgmParams {
  mode?: 'inherit' | 'none' | 'file';
  path?: string;
  volume?: number;
  origin?: 'project';
}
export interface VariantParams {
  version: 1;
  bgm?: BgmParams;
  subtitle?: { burn?: boolean; style?: string };
  transition?: { name: string; secs?: number };
  opening_shot_id?: number;
  shuffle_shot_ids?: number[];
}

/** The parameters of a stored variant, or null when they are damaged (not an object). */
export function asParams(p: unknown): VariantParams | null {
  return p !== null && typeof p === 'object' && !Array.isArray(p) ? (p as VariantParams) : null;
}

const chars = (s: string) => Array.from(s);
export const cutChars = (s: string, n: number) => chars(s).slice(0, n).join('');
export const charCount = (s: string) => chars(s).length;

// ---- shots ----

export function shotLabel(id: number, shots: readonly StoryboardShot[]): string {
  const i = shots.findIndex((s) => s.id === id);
  return i >= 0 ? `第 ${i + 1} 镜` : `已删除镜头（id ${id}）`;
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** "第 {i} 镜 · {text}" for the shot pickers. */
export function shotOptionLabel(shot: StoryboardShot, index: number): string {
  const t = text(shot.dialogue) || text(shot.narration) || text(shot.image_prompt);
  return `第 ${index + 1} 镜 · ${cutChars(t, 14)}`;
}

/** Shot ids the parameters name that are no longer in the chapter. */
export function missingShots(params: VariantParams, shots: readonly StoryboardShot[]): number[] {
  const live = new Set(shots.map((s) => s.id));
  const out: number[] = [];
  for (const id of [...(params.opening_shot_id != null ? [params.opening_shot_id] : []), ...(params.shuffle_shot_ids ?? [])])
    if (!live.has(id) && !out.includes(id)) out.push(id);
  return out;
}

export function withoutMissingShots(params: VariantParams, shots: readonly StoryboardShot[]): VariantParams {
  const live = new Set(shots.map((s) => s.id));
  const out: VariantParams = { ...params };
  if (out.opening_shot_id != null && !live.has(out.opening_shot_id)) delete out.opening_shot_id;
  if (out.shuffle_shot_ids) out.shuffle_shot_ids = out.shuffle_shot_ids.filter((id) => live.has(id));
  return out;
}

// ---- music names ----

function baseName(path: string): string {
  const file = path.split(/[\\/]/).pop() ?? path;
  const dot = file.lastIndexOf('.');
  return dot > 0 ? file.slice(0, dot) : file;
}

/** Path → display name: numbered imports "音乐{n}", the work's own music "作品BGM", else the base name. */
export function musicNames(files: readonly BgmFileOption[]): Map<string, string> {
  const names = new Map<string, string>();
  const numbered: Array<{ path: string; base: string }> = [];
  for (const f of files) {
    const base = baseName(f.path);
    if (f.is_project_bgm) names.set(f.path, '作品BGM');
    else if (/^\d+(_\d+)*$/.test(base)) numbered.push({ path: f.path, base });
    else names.set(f.path, base);
  }
  numbered.sort((a, b) => (a.base < b.base ? -1 : a.base > b.base ? 1 : 0));
  numbered.forEach((f, i) => names.set(f.path, `音乐${i + 1}`));
  return names;
}

export const musicName = (names: ReadonlyMap<string, string>, path: string) => names.get(path) ?? baseName(path);

// ---- the creation form ----

export interface VariantForm {
  bgmInherit: boolean;
  bgmNone: boolean;
  bgmFiles: string[];
  volumeMode: 'project' | 'custom';
  volume: number;
  subOff: boolean;
  subStyles: string[];
  transitions: string[];
  transitionSecs: number[];
  opening: number | null;
  shuffle: number[];
  seeds: number;
}

export function emptyForm(projectVolume = 0.3): VariantForm {
  return {
    bgmInherit: false,
    bgmNone: false,
    bgmFiles: [],
    volumeMode: 'project',
    volume: projectVolume,
    subOff: false,
    subStyles: [],
    transitions: [],
    transitionSecs: [],
    opening: null,
    shuffle: [],
    seeds: 1,
  };
}

interface Opt<T> {
  value: T | null;
  label: string;
}

export interface ComboContext {
  shots: readonly StoryboardShot[];
  musicNames: ReadonlyMap<string, string>;
  styles: readonly ValueLabel[];
  /** The work's own music, marked as its origin when ticked as a file. */
  projectBgmPath?: string | null;
}

export function musicOptions(form: VariantForm, ctx: ComboContext): Opt<BgmParams>[] {
  const custom = form.volumeMode === 'custom';
  const vol = (b: BgmParams): BgmParams => (custom ? { ...b, volume: form.volume } : b);
  const out: Opt<BgmParams>[] = [];
  if (form.bgmInherit) out.push({ value: vol({ mode: 'inherit' }), label: 'BGM-作品' });
  if (form.bgmNone) out.push({ value: { mode: 'none' }, label: '无BGM' });
  for (const path of form.bgmFiles) {
    const b: BgmParams = { mode: 'file', path };
    if (ctx.projectBgmPath && path === ctx.projectBgmPath) b.origin = 'project';
    out.push({ value: vol(b), label: `BGM-${musicName(ctx.musicNames, path)}` });
  }
  if (out.length === 0) out.push(custom ? { value: { volume: form.volume }, label: `BGM音量${form.volume.toFixed(2)}` } : { value: null, label: '' });
  return out;
}

export function subtitleOptions(form: VariantForm, ctx: ComboContext): Opt<{ burn: boolean; style?: string }>[] {
  const out: Opt<{ burn: boolean; style?: string }>[] = [];
  if (form.subOff) out.push({ value: { burn: false }, label: '字幕关' });
  for (const style of form.subStyles) out.push({ value: { burn: true, style }, label: `字幕-${ctx.styles.find((s) => s.value === style)?.label ?? style}` });
  return out.length ? out : [{ value: null, label: '' }];
}

export function transitionOptions(form: VariantForm): Opt<{ name: string; secs?: number }>[] {
  if (form.transitions.length === 0 && form.transitionSecs.length === 0) return [{ value: null, label: '' }];
  const names = form.transitions.length ? form.transitions : [DEFAULT_TRANSITION];
  const lengths = form.transitionSecs.length ? form.transitionSecs : [DEFAULT_SECS];
  const out: Opt<{ name: string; secs?: number }>[] = [];
  for (const name of names) {
    if (name === 'none') {
      out.push({ value: { name: 'none' }, label: '硬切' });
      continue;
    }
    for (const secs of lengths) out.push({ value: { name, secs }, label: `${transitionLabel(name)}${secs === DEFAULT_SECS ? '' : `${secs}s`}` });
  }
  return out;
}

export const seedCount = (form: VariantForm) => (form.shuffle.length ? form.seeds : 1);

export interface Dimension {
  name: string;
  count: number;
}

export function dimensions(form: VariantForm, ctx: ComboContext): Dimension[] {
  return [
    { name: '背景音乐', count: musicOptions(form, ctx).length },
    { name: '字幕', count: subtitleOptions(form, ctx).length },
    { name: '转场', count: transitionOptions(form).length },
    { name: '乱序种子', count: seedCount(form) },
  ];
}

/** How to get back under the cap, one way per dimension that can give enough on its own. */
export function capAdvice(dims: readonly Dimension[], cap = MAX_COMBOS): string {
  const total = dims.reduce((t, d) => t * d.count, 1);
  const ways: string[] = [];
  for (const d of dims) {
    if (d.count <= 1) continue;
    const rest = total / d.count;
    const m = Math.floor(cap / rest);
    if (m >= 1 && m < d.count) ways.push(`把${d.name}从 ${d.count} 个减到 ${m} 个（→ ${m * rest}）`);
  }
  return ways.length ? `组合数 ${total} 超过上限 ${cap}：可以${ways.join('，或')}` : `组合数 ${total} 超过上限 ${cap}：请同时减少几个维度的勾选`;
}

/** A random seed from two 32-bit words: 21 high bits and 32 low bits. */
export function seedFromWords(a: number, b: number): number {
  return (((a >>> 0) & 0x1fffff) * 2 ** 32 + (b >>> 0)) % 2 ** 53;
}

export function randomSeed(): number {
  const w = new Uint32Array(2);
  crypto.getRandomValues(w);
  return seedFromWords(w[0], w[1]);
}

export interface Combination {
  params: VariantParams;
  name: string;
  /** Only for shuffled combinations. */
  seed?: number;
}

export function combinations(form: VariantForm, ctx: ComboContext, seed: () => number = randomSeed): Combination[] {
  const out: Combination[] = [];
  const seeds = seedCount(form);
  const shuffled = form.shuffle.length > 0;
  for (const m of musicOptions(form, ctx))
    for (const s of subtitleOptions(form, ctx))
      for (const t of transitionOptions(form))
        for (let k = 1; k <= seeds; k++) {
          const params: VariantParams = { version: 1 };
          if (m.value) params.bgm = { ...m.value };
          if (s.value) params.subtitle = { ...s.value };
          if (t.value) params.transition = { ...t.value };
          if (form.opening != null) params.opening_shot_id = form.opening;
          if (shuffled) params.shuffle_shot_ids = [...form.shuffle];
          const labels = [m.label, s.label, t.label].filter(Boolean);
          if (form.opening != null) labels.push(`开场${shotLabel(form.opening, ctx.shots).replace(/\s/g, '')}`);
          if (shuffled) labels.push(seeds > 1 ? `乱序#${k}` : '乱序');
          const c: Combination = { params, name: labels.length ? labels.join(' · ') : '默认参数' };
          if (shuffled) c.seed = seed();
          out.push(c);
        }
  return out;
}

// ---- duplicates and names ----

export interface FingerprintContext {
  projectVolume: number | null;
  subtitleBurn: boolean | null;
  subtitleStyle: string | null;
}

/** What a variant renders as, for spotting duplicates; shuffled variants have none. */
export function fingerprint(params: VariantParams | null, ctx: FingerprintContext): string | null {
  if (!params || (params.shuffle_shot_ids?.length ?? 0) > 0) return null;
  const mode = params.bgm?.mode ?? 'inherit';
  const burn = params.subtitle?.burn ?? ctx.subtitleBurn ?? null;
  const style = params.subtitle?.style?.trim().toLowerCase();
  const name = params.transition?.name ?? DEFAULT_TRANSITION;
  return JSON.stringify({
    bgm: {
      mode,
      path: mode === 'file' ? (params.bgm?.path ?? null) : null,
      volume: mode === 'none' ? null : (params.bgm?.volume ?? ctx.projectVolume ?? null),
    },
    subtitle: {
      burn,
      style: burn === false ? null : style ? style : burn === true ? (ctx.subtitleStyle ?? null) : null,
    },
    transition: { name, secs: name === 'none' ? null : (params.transition?.secs ?? DEFAULT_SECS) },
    opening: params.opening_shot_id ?? null,
  });
}

/** Each wanted name trimmed, cut, and made unique against `taken` and the earlier ones. */
export function uniqueNames(wanted: readonly string[], taken: readonly string[]): string[] {
  const used = new Set(taken);
  return wanted.map((w) => {
    const base = cutChars(w.trim() || '变体', NAME_MAX);
    let name = base;
    for (let n = 2; used.has(name); n++) {
      const suffix = ` (${n})`;
      name = cutChars(base, NAME_MAX - suffix.length) + suffix;
    }
    used.add(name);
    return name;
  });
}

// ---- filling the form from parameters ----

export function formFromParams(params: VariantParams, shots: readonly StoryboardShot[], base: VariantForm): { form: VariantForm; dropped: number } {
  const form: VariantForm = { ...emptyForm(base.volume), volume: base.volume };
  const live = new Set(shots.map((s) => s.id));
  let dropped = 0;
  const bgm = params.bgm;
  if (bgm?.mode === 'inherit') form.bgmInherit = true;
  else if (bgm?.mode === 'none') form.bgmNone = true;
  else if (bgm?.mode === 'file' && bgm.path) form.bgmFiles = [bgm.path];
  if (typeof bgm?.volume === 'number') {
    form.volumeMode = 'custom';
    form.volume = bgm.volume;
  }
  if (params.subtitle?.burn === false) form.subOff = true;
  else if (params.subtitle?.style) form.subStyles = [params.subtitle.style];
  if (params.transition?.name) {
    form.transitions = [params.transition.name];
    if (params.transition.name !== 'none') form.transitionSecs = [params.transition.secs ?? DEFAULT_SECS];
  }
  if (params.opening_shot_id != null) {
    if (live.has(params.opening_shot_id)) form.opening = params.opening_shot_id;
    else dropped++;
  }
  for (const id of params.shuffle_shot_ids ?? []) {
    if (live.has(id)) {
      if (!form.shuffle.includes(id)) form.shuffle.push(id);
    } else dropped++;
  }
  return { form, dropped };
}

// ---- descriptions ----

export interface DescribeContext {
  shots: readonly StoryboardShot[];
  musicNames: ReadonlyMap<string, string>;
  styles: readonly ValueLabel[];
}

export interface DescRow {
  label: string;
  value: string;
}

export function describe(params: VariantParams, seed: number, ctx: DescribeContext): DescRow[] {
  const b = params.bgm;
  let music = b?.mode === 'none' ? '不要' : b?.mode === 'file' && b.path ? musicName(ctx.musicNames, b.path) + (b.origin === 'project' ? '（原沿用作品 BGM）' : '') : '沿用作品';
  if (b?.mode !== 'none' && typeof b?.volume === 'number') music += ` · 音量 ${b.volume.toFixed(2)}`;

  const sub = params.subtitle;
  const styleLabel = (v: string) => ctx.styles.find((s) => s.value === v)?.label ?? v;
  const subtitle =
    sub?.burn === false ? '关' : sub?.style ? styleLabel(sub.style) + (sub.burn === true ? '' : '（开关沿用全局）') : sub?.burn === true ? '开（样式沿用全局）' : '沿用全局';

  const t = params.transition;
  const transition = t?.name === 'none' ? '无（硬切）' : `${transitionLabel(t?.name ?? DEFAULT_TRANSITION)} ${(t?.secs ?? DEFAULT_SECS).toFixed(1)}s`;
  const shuffle = params.shuffle_shot_ids ?? [];
  return [
    { label: '背景音乐', value: music },
    { label: '字幕', value: subtitle },
    { label: '转场', value: transition },
    { label: '开场镜', value: params.opening_shot_id != null ? shotLabel(params.opening_shot_id, ctx.shots) : '不指定' },
    { label: '乱序镜头', value: shuffle.length ? shuffle.map((id) => shotLabel(id, ctx.shots)).join('、') : '不乱序' },
    { label: '种子', value: shuffle.length ? String(seed) : '（无乱序，不起作用）' },
  ];
}

// ---- status rows ----

export type DisplayState = 'running' | 'queued' | 'idle' | 'done' | 'stale' | 'failed' | 'cancelled';

export const STATE_TAGS: Record<DisplayState, { text: string; color: string }> = {
  running: { text: '渲染中', color: 'processing' },
  queued: { text: '排队中', color: 'default' },
  idle: { text: '未渲染', color: 'default' },
  done: { text: '完成', color: 'success' },
  stale: { text: '已过期', color: 'warning' },
  failed: { text: '失败', color: 'error' },
  cancelled: { text: '已取消', color: 'default' },
};

function taskState(t: FilmTask | null, stale: boolean): DisplayState {
  if (!t) return 'idle';
  if (t.status === 'done') return stale ? 'stale' : 'done';
  if (t.status === 'failed') return t.error === '已取消' ? 'cancelled' : 'failed';
  // A task the queue no longer holds but whose row has not caught up yet.
  return t.status === 'running' ? 'running' : 'queued';
}

export function displayedState(row: VariantFilmStatus, inflight: boolean): DisplayState {
  if (row.queue_state === 'running' || row.queue_state === 'queued') return row.queue_state;
  if (inflight) return 'queued';
  return taskState(row.latest, row.stale === true);
}

export function progressText(p: VariantProgress): string {
  if (p.phase === 'mux') return `合段 ${p.current}/${p.total}`;
  if (p.phase === 'concat') return '拼接';
  if (p.phase === 'done') return '即将完成';
  return p.phase;
}

/** What changed since the stale film, as the tooltip and the short line under the tag. */
export function staleTexts(row: VariantFilmStatus): { tooltip: string; short: string } {
  const changes = row.stale_changes ?? [];
  const all = [...changes, ...(row.stale_reason ? [row.stale_reason] : [])];
  const short = all.length ? `变了：${all.slice(0, 2).join('；')}${all.length > 2 ? ` 等 ${all.length} 项` : ''}` : '';
  return { tooltip: all.join('；'), short };
}

// ---- the dialog ----

/** The music volume of a work that has not said one. */
export const DEFAULT_VOLUME = 0.3;

export type TabKey = 'queue' | 'create' | 'compare';

export interface DialogState {
  rows: VariantFilmStatus[];
  loading: boolean;
  listError: string | null;
  files: BgmFileOption[];
  subOptions: FilmSubtitleOptions | null;
  project: Project | null;
  tab: TabKey;
  selected: number[];
  compareIds: number[];
  renaming: { id: number; name: string } | null;
  preview: { name: string; path: string } | null;
  exporting: boolean;
  form: VariantForm;
}

type DialogAction =
  | { type: 'rows'; rows: VariantFilmStatus[] }
  | { type: 'loaded' }
  | { type: 'project'; project: Project }
  | { type: 'compare'; ids: number[] }
  | { type: 'copied'; form: VariantForm }
  | { type: 'created' };

export const initialDialog = (): DialogState => ({
  rows: [],
  loading: true,
  listError: null,
  files: [],
  subOptions: null,
  project: null,
  tab: 'queue',
  selected: [],
  compareIds: [],
  renaming: null,
  preview: null,
  exporting: false,
  form: emptyForm(),
});

/** Ids still in the list, the same array when none went. */
const kept = (ids: number[], present: ReadonlySet<number>) => (ids.every((id) => present.has(id)) ? ids : ids.filter((id) => present.has(id)));

export const dialogReducer = withFields(function dialogReducer(s: DialogState, a: DialogAction): DialogState {
  switch (a.type) {
    case 'rows': {
      const present = new Set(a.rows.map((r) => r.variant.id));
      return { ...s, rows: a.rows, listError: null, selected: kept(s.selected, present), compareIds: kept(s.compareIds, present) };
    }
    case 'loaded':
      return { ...s, loading: false };
    case 'project':
      // The form follows the work's music volume while it says so.
      return { ...s, project: a.project, form: s.form.volumeMode === 'project' ? { ...s.form, volume: a.project.bgm_volume } : s.form };
    case 'compare':
      return { ...s, compareIds: a.ids, tab: 'compare' };
    case 'copied':
      return { ...s, form: a.form, tab: 'create' };
    case 'created':
      return { ...s, form: emptyForm(s.project?.bgm_volume ?? DEFAULT_VOLUME), tab: 'queue' };
  }
});


// ---- the export dialog ----

export interface ExportState {
  dir: string | null;
  withCover: boolean;
  title: string;
  candidates: string[];
  styles: ValueLabel[];
  style: string | undefined;
  atSecs: number | null;
  plan: VariantExportItem[];
  planError: string | null;
  /** What the last export wrote; null before one. */
  done: VariantExportItem[] | null;
  running: boolean;
}

type ExportAction =
  | { type: 'cover choices'; candidates: string[]; styles: ValueLabel[]; style: string | undefined }
  | { type: 'planning' }
  | { type: 'plan'; items: VariantExportItem[] }
  | { type: 'plan error'; error: string };

export const initialExport = (): ExportState => ({
  dir: null,
  withCover: false,
  title: '',
  candidates: [],
  styles: [],
  style: undefined,
  atSecs: null,
  plan: [],
  planError: null,
  done: null,
  running: false,
});

export const exportReducer = withFields(function exportReducer(s: ExportState, a: ExportAction): ExportState {
  switch (a.type) {
    case 'cover choices':
      return { ...s, candidates: a.candidates, title: a.candidates[0] ?? '', styles: a.styles, style: a.style };
    case 'planning':
      return { ...s, done: null };
    case 'plan':
      return { ...s, plan: a.items, planError: null };
    case 'plan error':
      return { ...s, plan: [], planError: a.error };
  }
});
