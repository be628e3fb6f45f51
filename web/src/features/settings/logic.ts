// The settings page's rules that need no component: protocols, model and
// key-page suggestions, the extra settings of a new provider, what a model
// listing's answer means, the unit-price button, and display texts.
import type { ApiProvider, SharePreview, UsageBucket } from '../../api/types';
import { withFields } from '../../lib/fields';
import { costText } from '../../lib/format';
import { isCustomPreset, type ModelOption, type Preset } from './presets';

export type { SharePreview };

export type Kind = 'chat' | 'image' | 'video' | 'tts';
export type Protocol = 'openai' | 'anthropic';

export const KINDS: readonly Kind[] = ['chat', 'image', 'video', 'tts'];
export const KIND_LABELS: Record<Kind, string> = { chat: '聊天', image: '生图', video: '视频', tts: '配音' };

export function kindLabel(kind: string): string {
  return KIND_LABELS[kind as Kind] ?? kind;
}

export const PROTOCOL_OPTIONS = [
  { value: 'openai', label: 'OpenAI 兼容' },
  { value: 'anthropic', label: 'Anthropic' },
];

/**
 * "连接失败：{error}", the error's own "连接失败：" (its transport's word)
 * and a listing's "连接测试失败：" left out, so that the prefix is said once.
 */
export function connectionFailedText(error: string): string {
  return `连接失败：${error.replace(/^连接测试失败：/, '').replace(/连接失败：/g, '')}`;
}

/** The lower-cased host of an address; "" when it has none. */
export function hostOf(address: string | null | undefined): string {
  const s = (address ?? '').trim();
  if (!s) return '';
  try {
    return new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(s) ? s : `http://${s}`).hostname.toLowerCase();
  } catch {
    return '';
  }
}

/** The extra settings of a provider as an object; anything that is not a JSON object is empty. */
export function parseExtra(extra: unknown): Record<string, unknown> {
  let v = extra;
  if (typeof v === 'string') {
    try {
      v = JSON.parse(v);
    } catch {
      return {};
    }
  }
  return v && typeof v === 'object' && !Array.isArray(v) ? { ...(v as Record<string, unknown>) } : {};
}

/** A chat provider's protocol: its `protocol` setting, else Anthropic for an Anthropic host. */
export function chatProtocol(extra: unknown, endpoint: string | null | undefined): Protocol {
  const p = parseExtra(extra).protocol;
  if (p === 'anthropic') return 'anthropic';
  if (p === 'openai' || p === 'openai_compatible') return 'openai';
  return hostOf(endpoint).includes('anthropic') ? 'anthropic' : 'openai';
}

/**
 * Sets `protocol` for Anthropic, removes it for OpenAI-compatible; other keys
 * stay. On a host that names Anthropic a removed key would read as Anthropic
 * again, so there OpenAI-compatible is written out.
 */
export function withProtocol(extra: Record<string, unknown>, protocol: Protocol, endpoint = ''): Record<string, unknown> {
  const out = { ...extra };
  if (protocol === 'anthropic') out.protocol = 'anthropic';
  else if (hostOf(endpoint).includes('anthropic')) out.protocol = 'openai';
  else delete out.protocol;
  return out;
}

function unique(models: readonly ModelOption[]): ModelOption[] {
  const seen = new Set<string>();
  return models.filter((m) => m.value && !seen.has(m.value) && (seen.add(m.value), true));
}

/**
 * Suggestions for a card's model box: the fetched models, else those of the
 * preset named like the provider, else of the kind's presets on the same
 * host, else of all presets of the kind.
 */
export function cardModelOptions(
  provider: Pick<ApiProvider, 'name' | 'kind'>,
  endpoint: string,
  presets: readonly Preset[],
  fetched?: readonly string[] | null,
): ModelOption[] {
  if (fetched && fetched.length) return unique(fetched.map((m) => ({ value: m, label: m })));
  const ofKind = presets.filter((p) => p.kind === provider.kind);
  const named = ofKind.filter((p) => p.label === provider.name).flatMap((p) => p.models);
  if (named.length) return unique(named);
  const host = hostOf(endpoint);
  if (host) {
    const sameHost = ofKind.filter((p) => hostOf(p.endpoint) === host).flatMap((p) => p.models);
    if (sameHost.length) return unique(sameHost);
  }
  return unique(ofKind.flatMap((p) => p.models));
}

/** Where a key for this provider is applied for: the preset of its name, else one on its host. */
export function cardApplyUrl(name: string, endpoint: string, presets: readonly Preset[]): string | undefined {
  const named = presets.find((p) => p.label === name && p.applyUrl);
  if (named) return named.applyUrl;
  const host = hostOf(endpoint);
  if (!host) return undefined;
  return presets.find((p) => p.applyUrl && hostOf(p.endpoint) === host)?.applyUrl;
}

/** The preset an add dialog opens with. */
export function initialPresetKey(kind: string, presets: readonly Preset[]): string {
  if (kind === 'chat' && presets.some((p) => p.key === 'deepseek' && p.kind === 'chat')) return 'deepseek';
  return presets.find((p) => p.kind === kind)?.key ?? 'custom';
}

export interface AddForm {
  name: string;
  endpoint: string;
  model: string;
  protocol: Protocol;
}

/** What choosing a preset puts into the add dialog's form. */
export function formFromPreset(key: string, preset: Preset | undefined): AddForm {
  return {
    name: preset && !isCustomPreset(key) ? preset.label : '',
    endpoint: preset?.endpoint ?? '',
    model: preset?.models[0]?.value ?? '',
    protocol: preset?.protocol ?? 'openai',
  };
}

export interface PresetGroup {
  label: string;
  presets: Preset[];
}

/** The kind's presets in catalogue order; a new group starts whenever the label changes. */
export function presetGroups(kind: string, presets: readonly Preset[]): PresetGroup[] {
  const groups: PresetGroup[] = [];
  for (const p of presets) {
    if (p.kind !== kind) continue;
    const last = groups[groups.length - 1];
    if (last && last.label === p.group) last.presets.push(p);
    else groups.push({ label: p.group, presets: [p] });
  }
  return groups;
}

/** The platform filter: label or hint contains the typed text, ignoring case. */
export function presetMatches(preset: Preset, input: string): boolean {
  const q = input.trim().toLowerCase();
  if (!q) return true;
  return preset.label.toLowerCase().includes(q) || (preset.hint ?? '').toLowerCase().includes(q);
}

/**
 * The `extra` of a new provider: the preset's extra fields (trimmed), the
 * protocol for chat, then the preset's defaults for keys not yet set. Nothing
 * for a non-chat provider whose preset has neither fields nor defaults.
 */
export function buildExtra(
  kind: string,
  preset: Preset | undefined,
  fieldValues: Record<string, unknown>,
  protocol: Protocol,
  endpoint = '',
): string | undefined {
  const fields = preset?.extraFields ?? [];
  const defaults = preset?.defaultExtra ?? [];
  if (kind !== 'chat' && fields.length === 0 && defaults.length === 0) return undefined;
  let extra: Record<string, unknown> = {};
  for (const f of fields) {
    const v = fieldValues[f.key];
    extra[f.key] = typeof v === 'string' ? v.trim() : '';
  }
  if (kind === 'chat') extra = withProtocol(extra, protocol, endpoint);
  for (const [k, v] of defaults) if (!(k in extra)) extra[k] = v;
  return JSON.stringify(extra);
}

/** The answer of `fetch_provider_models`. */
export interface FetchOutcome {
  ok?: boolean;
  models?: unknown;
  latencyMs?: number;
  error?: { code?: string; suggested_url?: string | null } | null;
  message?: string | null;
}

export type FetchVerdict =
  | { type: 'models'; models: string[]; text: string }
  | { type: 'empty'; text: string }
  | { type: 'suggest'; url: string }
  | { type: 'failed'; text: string };

export function fetchVerdict(outcome: FetchOutcome | null | undefined): FetchVerdict {
  const o = outcome ?? {};
  if (o.ok) {
    const models = (Array.isArray(o.models) ? o.models : [])
      .map((m) => (typeof m === 'string' ? m : m && typeof m === 'object' ? String((m as { id?: unknown }).id ?? '') : ''))
      .filter((m) => m !== '');
    if (!models.length) return { type: 'empty', text: '端点没有返回模型清单，请手动填写模型名' };
    return { type: 'models', models, text: `已获取 ${models.length} 个模型 · ${o.latencyMs ?? 0}ms` };
  }
  const suggested = o.error?.suggested_url;
  if (o.error?.code === 'not_found' && typeof suggested === 'string' && suggested.trim() !== '') {
    return { type: 'suggest', url: suggested };
  }
  const message = typeof o.message === 'string' && o.message.trim() !== '' ? o.message : '未知原因';
  return { type: 'failed', text: `获取失败：${message}。端点不支持 /models 时可手动填写模型名` };
}

/** The unit-price button: its text, and whether there is anything to save. */
export function priceButton(text: string, stored: string | null): { label: string; enabled: boolean } {
  const t = text.trim();
  return { label: t === '' && stored ? '清除单价' : '保存单价', enabled: t !== (stored ?? '') };
}

export function priceSavedText(stored: string | null): string {
  return stored
    ? `单价已保存：${stored} 元 / 千估算 token（只影响之后的记账）`
    : '已清除单价：之后这个供应商只计数、不计费';
}


export interface ImportFields {
  name: string;
  endpoint: string;
  model: string;
  protocol: Protocol;
}

/** Whether the import dialog can import (and, outside bundles, test). */
export function importReady(preview: SharePreview | null, error: string | null, f: ImportFields): boolean {
  if (!preview || error) return false;
  if (preview.bundle) return true;
  if (f.endpoint.trim() === '') return false;
  return preview.kind !== 'chat' || f.model.trim() !== '';
}

/** The editable fields a preview fills. */
export function fieldsFromPreview(p: SharePreview): ImportFields {
  return {
    name: p.name ?? '',
    endpoint: p.endpoint ?? '',
    model: p.model ?? '',
    protocol: p.protocol === 'anthropic' ? 'anthropic' : 'openai',
  };
}

export interface Voice {
  id: string;
  label: string;
  gender: string;
}

export function voiceLabel(v: Voice): string {
  return `${v.label}（${v.gender === 'male' ? '男' : '女'}）`;
}

/** A byte count in B, KB or MB with one decimal, 1024-based. */
export function bytesText(n: number): string {
  if (n < 1024) return `${n.toFixed(1)} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1024 / 1024).toFixed(1)} MB`;
}

/**
 * The section to mark while scrolling: the first (topmost) one that overlaps
 * the upper 45 % of the scroll area. `rects` are in the area's coordinates.
 */
export function activeSection<K extends string>(
  rects: ReadonlyArray<{ key: K; top: number; bottom: number }>,
  viewTop: number,
  viewHeight: number,
): K | undefined {
  const limit = viewTop + viewHeight * 0.45;
  return rects.find((r) => r.top < limit && r.bottom > viewTop)?.key;
}

export type { UsageBucket, UsageSummary } from '../../api/types';

export function usageName(b: UsageBucket, group: 'provider' | 'project'): string {
  if (b.name) return b.name;
  if (b.id === null || b.id === undefined) return group === 'provider' ? '（无）' : '无作品';
  return `已删除（#${b.id}）`;
}

export function usageCost(b: UsageBucket): string {
  const cost = costText(b.est_cost);
  return b.unpriced_requests > 0 ? `${cost}（${b.unpriced_requests} 个请求未设单价，只计数）` : cost;
}

export function thousands(n: number): string {
  return Math.round(n).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

export type ProviderIcon = 'deepseek' | 'qwen' | 'generic';

export function providerIcon(name: string): ProviderIcon {
  if (name.includes('DeepSeek')) return 'deepseek';
  if (name.includes('Qwen') || name.includes('通义')) return 'qwen';
  return 'generic';
}

/** The line under a card's name. */
export function cardSubtitle(p: Pick<ApiProvider, 'model' | 'endpoint'>): string {
  return p.model?.trim() || p.endpoint?.trim() || '未配置模型';
}

/** A provider card's edits; a revealed key lives only here, and only while the card is open. */
export interface ProviderCardState {
  open: boolean;
  endpoint: string;
  model: string;
  protocol: Protocol;
  fetched: string[] | null;
  key: string;
  keyVisible: boolean;
  busy: '' | 'save' | 'fetch' | 'switch' | 'reveal';
}

export type ProviderCardAction = { type: 'toggle' } | { type: 'revealed'; key: string } | { type: 'forgetKey' };

export const providerCardState = (p: Pick<ApiProvider, 'enabled' | 'endpoint' | 'model' | 'extra'>): ProviderCardState => ({
  open: !!p.enabled,
  endpoint: p.endpoint ?? '',
  model: p.model ?? '',
  protocol: chatProtocol(p.extra, p.endpoint),
  fetched: null,
  key: '',
  keyVisible: false,
  busy: '',
});

export const providerCardReducer = withFields(function providerCardReducer(s: ProviderCardState, a: ProviderCardAction): ProviderCardState {
  switch (a.type) {
    case 'toggle':
      // Folding the card forgets a revealed or typed key.
      return s.open ? { ...s, open: false, key: '', keyVisible: false } : { ...s, open: true };
    case 'revealed':
      return { ...s, key: a.key, keyVisible: true };
    case 'forgetKey':
      return { ...s, key: '', keyVisible: false };
  }
});

/** The provider import dialog: the pasted share, its preview (or why there is none), the fields to import and the call in progress. */
export interface ShareImportState {
  share: string;
  preview: SharePreview | null;
  error: string | null;
  fields: ImportFields;
  busy: '' | 'import';
}

export type ShareImportAction =
  | { type: 'previewed'; preview: SharePreview | null; error: string | null }
  | { type: 'fields'; patch: Partial<ImportFields> };

export const initialShareImport: ShareImportState = {
  share: '',
  preview: null,
  error: null,
  fields: { name: '', endpoint: '', model: '', protocol: 'openai' },
  busy: '',
};

export const shareImportReducer = withFields(function shareImportReducer(s: ShareImportState, a: ShareImportAction): ShareImportState {
  switch (a.type) {
    case 'previewed':
      // A readable share fills the fields from what it carries; an unreadable one keeps them.
      return { ...s, preview: a.preview, error: a.error, fields: a.preview ? fieldsFromPreview(a.preview) : s.fields };
    case 'fields':
      return { ...s, fields: { ...s.fields, ...a.patch } };
  }
});

/** A unit price field: the stored price, the typed text and the save in progress. */
export interface UnitPriceState {
  stored: string | null;
  loaded: boolean;
  text: string;
  error: string | null;
  saving: boolean;
}

export type UnitPriceAction = { type: 'stored'; price: string | null } | { type: 'loaded'; price: string | null } | { type: 'text'; text: string };

export const initialUnitPrice: UnitPriceState = { stored: null, loaded: false, text: '', error: null, saving: false };

export const unitPriceReducer = withFields(function unitPriceReducer(s: UnitPriceState, a: UnitPriceAction): UnitPriceState {
  switch (a.type) {
    case 'loaded':
      return { ...s, stored: a.price, text: a.price || '', loaded: true };
    case 'stored':
      return { ...s, stored: a.price, text: a.price ?? '' };
    case 'text':
      return { ...s, text: a.text, error: null };
  }
});
