import { describe, expect, it } from 'vitest';
import type { ProductDetail, ProductScriptPreview } from '../../../api/types';
import { SCRIPT_START, scriptReducer, scriptView, toggledSelection, type ScriptEvent, type ScriptState } from './logic';

const detail = {
  product: { id: 7, name: '面霜' },
  points: [
    { id: 1, text: '保湿', enabled: true },
    { id: 2, text: '旧卖点', enabled: false },
    { id: 3, text: '清爽', enabled: true },
  ],
} as unknown as ProductDetail;
const preview = (shots: number, existing: number) =>
  ({ shots: Array.from({ length: shots }, () => ({})), existing: { shots: existing }, narration_draft: '' }) as unknown as ProductScriptPreview;
const run = (events: ScriptEvent[], from: ScriptState = SCRIPT_START) => events.reduce(scriptReducer, from);

describe('the product script dialog', () => {
  const ready = run([
    { type: 'templates', list: [{ id: 'a', name: 'A', fixed_shots: 2, description: '' }] as never },
    { type: 'loaded', loaded: { kind: 'loaded', detail } },
  ]);

  it('ticks every enabled point at first, or keeps what still stands after the product changed', () => {
    expect(ready.template).toBe('a');
    expect(ready.selected).toEqual([1, 3]);
    expect(run([{ type: 'loaded', loaded: { kind: 'loaded', detail }, keep: [3, 2, 9] }]).selected).toEqual([3]);
    expect(scriptView(ready)).toMatchObject({ total: 4, fixed: 2, disabledCount: 1, canPreview: true });
    expect(toggledSelection(detail.points, [3], 1, true)).toEqual([1, 3]);
    expect(toggledSelection(detail.points, [1, 3], 1, false)).toEqual([3]);
  });

  it('drops the preview when what it was made from changes, and replaces only where shots exist', () => {
    const shown = run([{ type: 'previewing' }, { type: 'previewed', data: preview(4, 3), fingerprint: 'f' }, { type: 'set', fields: { mode: 'replace' } }], ready);
    expect(scriptView(shown).replacing).toBe(true);
    for (const change of [{ type: 'select', ids: [1] }, { type: 'template', id: 'b' }, { type: 'loading' }] as ScriptEvent[])
      expect(run([change], shown).preview, change.type).toBeNull();
    // The same template again keeps it.
    expect(run([{ type: 'template', id: 'a' }], shown).preview).not.toBeNull();
    // A chapter without shots goes back to appending.
    expect(run([{ type: 'previewed', data: preview(4, 0), fingerprint: 'g' }], shown).mode).toBe('append');
  });
});
