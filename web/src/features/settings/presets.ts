// The provider preset catalogue as the settings page uses it. It is asked
// for once per page life and shared by every card and dialog; a failed load
// is logged and the next use asks again.
import { useEffect, useState } from 'react';
import { providerApi } from '../../api/commands';
import { errorText } from '../../api/errors';

export interface ModelOption {
  value: string;
  label: string;
}

export interface ExtraField {
  key: string;
  label: string;
  placeholder?: string;
  required: boolean;
}

export interface Preset {
  key: string;
  label: string;
  kind: string;
  group: string;
  hint?: string;
  /** The base address; empty when the preset has none. */
  endpoint: string;
  /** The default model first, then the preset's list, without duplicates. */
  models: ModelOption[];
  protocol?: 'anthropic';
  applyUrl?: string;
  extraFields?: ExtraField[];
  defaultExtra?: Array<[string, string]>;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const optText = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

/** Custom presets leave the name to the user. */
export function isCustomPreset(key: string): boolean {
  return key === 'custom' || key === 'openai_compatible_custom' || key.startsWith('custom_');
}

function defaultExtraOf(v: unknown): Array<[string, string]> | undefined {
  const out: Array<[string, string]> = [];
  if (Array.isArray(v)) {
    for (const pair of v) {
      if (Array.isArray(pair) && typeof pair[0] === 'string' && typeof pair[1] === 'string') out.push([pair[0], pair[1]]);
    }
  } else if (v && typeof v === 'object') {
    for (const [k, val] of Object.entries(v)) if (typeof val === 'string') out.push([k, val]);
  }
  return out.length ? out : undefined;
}

/** One entry of `list_provider_presets` in the page's shape; null when it has no key or kind. */
export function toPreset(raw: unknown): Preset | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  const key = text(r.key);
  const kind = text(r.kind);
  if (!key || !kind) return null;

  const models: ModelOption[] = [];
  const seen = new Set<string>();
  const add = (value: string, label?: string) => {
    if (!value || seen.has(value)) return;
    seen.add(value);
    models.push({ value, label: label || value });
  };
  add(text(r.model));
  if (Array.isArray(r.models)) {
    for (const m of r.models) {
      if (typeof m === 'string') add(m);
      else if (m && typeof m === 'object') add(text((m as Record<string, unknown>).value), text((m as Record<string, unknown>).label));
    }
  }

  const extraFields: ExtraField[] = [];
  if (Array.isArray(r.extraFields)) {
    for (const f of r.extraFields) {
      if (!f || typeof f !== 'object') continue;
      const e = f as Record<string, unknown>;
      const fieldKey = text(e.key);
      if (!fieldKey) continue;
      extraFields.push({ key: fieldKey, label: text(e.label) || fieldKey, placeholder: optText(e.placeholder), required: e.required === true });
    }
  }

  const preset: Preset = {
    key,
    label: text(r.label) || key,
    kind,
    group: text(r.groupLabel ?? r.group),
    endpoint: text(r.baseUrl ?? r.endpoint),
    models,
  };
  const hint = optText(r.hint);
  if (hint) preset.hint = hint;
  if (r.protocol === 'anthropic') preset.protocol = 'anthropic';
  const applyUrl = optText(r.applyUrl);
  if (applyUrl) preset.applyUrl = applyUrl;
  if (extraFields.length) preset.extraFields = extraFields;
  const defaults = defaultExtraOf(r.defaultExtra);
  if (defaults) preset.defaultExtra = defaults;
  return preset;
}

let cache: Preset[] | null = null;
let pending: Promise<Preset[]> | null = null;

/** The catalogue, asked for at most once while a load succeeds. */
export function loadPresets(): Promise<Preset[]> {
  if (cache) return Promise.resolve(cache);
  if (!pending) {
    pending = providerApi.listProviderPresets().then(
      (list) => {
        cache = (Array.isArray(list) ? list : []).map(toPreset).filter((p): p is Preset => p !== null);
        pending = null;
        return cache;
      },
      (e) => {
        pending = null;
        console.warn(`读取供应商预置失败：${errorText(e)}`);
        return [] as Preset[];
      },
    );
  }
  return pending;
}

/** Forgets the catalogue (tests). */
export function resetPresets(): void {
  cache = null;
  pending = null;
}

/**
 * The catalogue for a component. `retry` changes whenever a use wants the
 * catalogue again (a dialog opening), so a failed load is asked again then.
 */
export function usePresets(retry: unknown = 0): Preset[] {
  const [presets, setPresets] = useState<Preset[]>(() => cache ?? []);
  useEffect(() => {
    let gone = false;
    loadPresets().then((p) => {
      if (!gone && p.length) setPresets(p);
    });
    return () => {
      gone = true;
    };
  }, [retry]);
  return presets;
}
