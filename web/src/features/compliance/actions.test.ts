import { describe, expect, it, vi } from 'vitest';
import { useProductPlaceStore } from '../../store/productPlace';
import { showFinding, type FindingNavigation, type FindingPlace } from './actions';

const place = (target_kind: string, target_id: number, field = 'price_text'): FindingPlace =>
  ({ target_kind, target_id, field, matched: '全网最低', utf16_start: 0, utf16_end: 4, chapter_id: null }) as FindingPlace;

describe('showing a finding from the drawer', () => {
  it('opens the products page at the card field or selling point the page itself cannot show', async () => {
    const cases: Array<[FindingPlace, number | null, unknown[] | null]> = [
      [place('product', 7), 7, [7, { kind: 'product', id: 7, field: 'price_text' }]],
      [place('point', 31, 'text'), 7, [7, { kind: 'point', id: 31, field: 'text' }]],
      // A selling point of a work without a bound product has nowhere to go.
      [place('point', 31, 'text'), null, null],
    ];
    for (const [f, bound, opened] of cases) {
      const nav = { locate: vi.fn(async () => false), openProduct: vi.fn() } as unknown as FindingNavigation;
      await showFinding(nav, f, bound);
      expect(vi.mocked(nav.openProduct).mock.calls[0] ?? null, `${f.target_kind} with ${bound}`).toEqual(opened);
    }
    const shown = { locate: vi.fn(async () => true), openProduct: vi.fn() } as unknown as FindingNavigation;
    await showFinding(shown, place('shot', 3, 'narration'), 7);
    expect(shown.openProduct).not.toHaveBeenCalled();
  });

  it('hands the products page one place, for its product only', () => {
    const store = useProductPlaceStore.getState();
    store.ask({ productId: 7, place: { kind: 'point', id: 31, field: 'text' } });
    expect(useProductPlaceStore.getState().take(8)).toBeNull();
    expect(useProductPlaceStore.getState().take(7)).toEqual({ kind: 'point', id: 31, field: 'text' });
    expect(useProductPlaceStore.getState().request).toBeNull();
  });
});
