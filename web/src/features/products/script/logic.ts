// The state of "从商品生成脚本骨架": the templates, the bound product, the
// ticked points, the preview and the run. Any change to what a preview was
// made from drops it, so what is generated is always what was shown.
import type { ProductDetail, ProductScriptPreview, ScriptTemplate } from '../../../api/types';
import { withFields, type SetFields } from '../../../lib/fields';
import { keepEnabled } from '../logic';

export type Loaded =
  | { kind: 'loading' }
  | { kind: 'unbound' }
  | { kind: 'gone' }
  | { kind: 'error'; text: string }
  | { kind: 'loaded'; detail: ProductDetail };

export type ScriptMode = 'append' | 'replace';

export interface ScriptState {
  templates: ScriptTemplate[] | null;
  templatesError: string | null;
  template: string | null;
  loaded: Loaded;
  selected: number[];
  preview: { data: ProductScriptPreview; fingerprint: string } | null;
  inlineError: string | null;
  previewing: boolean;
  generating: boolean;
  mode: ScriptMode;
}

export const SCRIPT_START: ScriptState = {
  templates: null,
  templatesError: null,
  template: null,
  loaded: { kind: 'loading' },
  selected: [],
  preview: null,
  inlineError: null,
  previewing: false,
  generating: false,
  mode: 'append',
};

type ScriptChange =
  | { type: 'templates'; list: ScriptTemplate[] }
  | { type: 'loading' }
  /** The product read; `keep` narrows the old selection instead of ticking every enabled point. */
  | { type: 'loaded'; loaded: Loaded; keep?: number[] }
  | { type: 'template'; id: string }
  | { type: 'select'; ids: number[] }
  | { type: 'previewing' }
  | { type: 'previewed'; data: ProductScriptPreview; fingerprint: string }
  | { type: 'failed'; error: string };

export type ScriptEvent = ScriptChange | SetFields<ScriptState>;

const dropped = (s: ScriptState): ScriptState => ({ ...s, preview: null, inlineError: null, previewing: false });

export const scriptReducer = withFields(function scriptReducer(s: ScriptState, e: ScriptChange): ScriptState {
  switch (e.type) {
    case 'templates':
      return { ...s, templates: e.list, template: s.template ?? e.list[0]?.id ?? null };
    case 'loading':
      return { ...dropped(s), loaded: { kind: 'loading' } };
    case 'loaded': {
      if (e.loaded.kind !== 'loaded') return { ...dropped(s), loaded: e.loaded };
      const points = e.loaded.detail.points;
      const selected = e.keep ? keepEnabled(e.keep, points) : points.filter((p) => p.enabled !== false).map((p) => p.id);
      return { ...s, loaded: e.loaded, selected };
    }
    case 'template':
      return e.id === s.template ? s : { ...dropped(s), template: e.id };
    case 'select':
      return { ...dropped(s), selected: e.ids };
    case 'previewing':
      return { ...s, previewing: true, inlineError: null };
    case 'previewed':
      return { ...s, previewing: false, preview: { data: e.data, fingerprint: e.fingerprint }, mode: e.data.existing.shots === 0 ? 'append' : s.mode };
    case 'failed':
      return { ...s, previewing: false, inlineError: e.error };
  }
});

/** What the dialog derives from its state: the product, the counts and what may be pressed. */
export function scriptView(s: ScriptState) {
  const detail = s.loaded.kind === 'loaded' ? s.loaded.detail : null;
  const points = detail?.points ?? [];
  const enabled = points.filter((p) => p.enabled !== false);
  const fixed = s.templates?.find((t) => t.id === s.template)?.fixed_shots ?? 0;
  const existingShots = s.preview?.data.existing.shots ?? 0;
  return {
    detail,
    points,
    enabled,
    disabledCount: points.length - enabled.length,
    fixed,
    total: s.selected.length + fixed,
    existingShots,
    replacing: s.mode === 'replace' && existingShots > 0,
    canPreview: !!detail && !!s.template && s.selected.length > 0 && !s.previewing && !s.generating,
  };
}

/** The ticked points after one box changed, in the product's order. */
export function toggledSelection(points: readonly { id: number }[], selected: readonly number[], id: number, on: boolean): number[] {
  return on ? points.filter((q) => q.id === id || selected.includes(q.id)).map((q) => q.id) : selected.filter((x) => x !== id);
}
