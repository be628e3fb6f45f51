import { describe, expect, it } from 'vitest';
import type { FactItem, UsageSummary } from '../../api/types';
import { factItemKey, groupFactItems, staleNotice, usageDelta, usageLine } from './factLogic';

function item(extra: Partial<FactItem>): FactItem {
  return {
    category: 'number',
    status: 'unsupported',
    matched: '12',
    reading: '',
    note: '',
    target_kind: 'shot',
    target_id: 1,
    field: 'narration',
    label: '',
    chapter_id: null,
    shot_no: null,
    utf16_start: 0,
    utf16_end: 2,
    before: '',
    after: '',
    ...extra,
  };
}

function usage(requests: number, units: number, est_cost: number | null): UsageSummary {
  const total = { id: null, name: null, requests, failed_requests: 0, units, est_cost, unpriced_requests: 0 };
  return { estimated: true, total, by_provider: [], by_project: [] };
}

describe('fact items', () => {
  it('groups the shown items by category in display order, keeping the report order inside a group', () => {
    const items = [
      item({ category: 'brand', matched: 'SGS' }),
      item({ category: 'quantity', matched: '12小时', utf16_start: 5 }),
      item({ category: 'percent', matched: '99%', status: 'found' }),
      item({ category: 'quantity', matched: '500ml', utf16_start: 1 }),
    ];
    expect(groupFactItems(items, false).map((g) => [g.label, g.items.map((i) => i.matched)])).toEqual([
      ['带单位的数量', ['12小时', '500ml']],
      ['外文品牌 / 型号', ['SGS']],
    ]);
    expect(groupFactItems(items, true).map((g) => g.category)).toEqual(['percent', 'quantity', 'brand']);
    // Every item found: nothing to group, the panel says they are hidden.
    expect(groupFactItems([item({ status: 'found' })], false)).toEqual([]);
  });

  it('keys a card by its place and category', () => {
    expect(factItemKey(item({ target_id: 7, utf16_start: 3, category: 'price' }))).toBe('shot:7:narration:3:price');
  });

  it('marks a report made for another scope or an older text', () => {
    const madeFor = { scope: 'a', version: 2 };
    expect(staleNotice(madeFor, 'a', 2)).toBeNull();
    expect(staleNotice(madeFor, 'b', 2)).toBe('范围已切换，下面是之前范围的结果：点「重新核对」更新');
    expect(staleNotice(madeFor, 'a', 3)).toBe('内容有修改，下面的结果可能已过期：点「重新核对」更新');
    expect(staleNotice(madeFor, 'b', 3)).toBe('范围已切换，下面是之前范围的结果：点「重新核对」更新');
  });
});

describe('the usage of an AI review', () => {
  it('is the difference of the totals, with the cost only when the after reading has one', () => {
    expect(usageDelta(usage(3, 1000, 0.5), usage(5, 4500, 0.75))).toEqual({ requests: 2, units: 3500, cost: 0.25 });
    expect(usageDelta(usage(3, 1000, null), usage(4, 1200, 0.1))).toEqual({ requests: 1, units: 200, cost: 0.1 });
    expect(usageDelta(usage(3, 1000, 0.5), usage(4, 1200, null))).toEqual({ requests: 1, units: 200, cost: null });
    expect(usageDelta(null, usage(4, 1200, null))).toBeNull();
    expect(usageDelta(usage(4, 1200, null), null)).toBeNull();
  });

  it.each([
    [{ requests: 2, units: 12345, cost: 0.25 }, false, '本次实际发出 2 个请求，已记入用量（估算 12,345 token，估算费用 ≈ ¥0.2500）'],
    [{ requests: 1, units: 800, cost: 0 }, true, '本次（未完成）实际发出 1 个请求，已记入用量（估算 800 token）'],
    [{ requests: 1, units: 800, cost: null }, false, '本次实际发出 1 个请求，已记入用量（估算 800 token）'],
    [{ requests: 0, units: 0, cost: null }, false, '本次没有发出请求，未记入用量'],
    [null, false, '本次发出的请求都已记入用量（估算），具体请求数没能读到，见设置页「AI 用量」'],
  ])('reads %j (failed %s) as its line', (delta, failed, line) => {
    expect(usageLine(delta, failed)).toBe(line);
  });
});
