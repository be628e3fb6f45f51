import { describe, expect, it } from 'vitest';
import type { Product } from '../../api/records';
import {
  bindingState,
  boundWorksLine,
  changedFields,
  extractionRefusal,
  filterProducts,
  formValuesFrom,
  importButtonLabel,
  importSummary,
  MAX_SOURCE_BYTES,
  moveItem,
  normalizeForm,
  sameProduct,
  settledSelection,
  draftRows,
} from './logic';

const stored: Product = {
  id: 7,
  name: '保温杯',
  brand: '暖暖',
  category: '家居',
  risk_level: 'normal',
  specs: [{ key: '容量', value: '500ml' }],
  forbidden_words: ['最'],
  title_candidates: ['一杯暖一天', '通勤好物'],
  hashtags: [],
};

describe('the card form baseline', () => {
  const baseline = normalizeForm(formValuesFrom(stored));

  it('changing only the brand changes only the brand', () => {
    const v = { ...formValuesFrom(stored), brand: ' 冬日 ' };
    expect(changedFields(baseline, normalizeForm(v))).toEqual({ brand: '冬日' });
  });

  it.each([
    ['spaces around a title line', { title_text: '  一杯暖一天 \r\n通勤好物  \n\n' }],
    ['a specification row with both parts blank', { specs: [{ key: '容量', value: '500ml' }, { key: ' ', value: '' }] }],
    ['a blank tag', { forbidden_words: ['最', ' '] }],
    ['an unknown risk level', { risk_level: '' }],
  ])('%s leaves the form clean', (_, change) => {
    expect(sameProduct(normalizeForm({ ...formValuesFrom(stored), ...change }), baseline)).toBe(true);
  });

  it('a specification row with only a value is kept', () => {
    const v = { ...formValuesFrom(stored), specs: [...formValuesFrom(stored).specs, { key: '', value: '蓝色' }] };
    expect(changedFields(baseline, normalizeForm(v))).toEqual({
      specs: [
        { key: '容量', value: '500ml' },
        { key: '', value: '蓝色' },
      ],
    });
  });

  it('a strict product reads as strict, anything else as normal', () => {
    expect(formValuesFrom({ ...stored, risk_level: 'strict' }).risk_level).toBe('strict');
    expect(formValuesFrom({ ...stored, risk_level: 'STRICT' }).risk_level).toBe('normal');
  });
});

describe('the list', () => {
  const list = [
    { id: 1, name: 'Moon Lamp', brand: '', category: '家居' },
    { id: 2, name: '洗面奶', brand: 'ACME', category: '护肤' },
  ];

  it('searches name, brand and category without regard to case', () => {
    expect(filterProducts(list, ' acme ').map((p) => p.id)).toEqual([2]);
    expect(filterProducts(list, 'moon').map((p) => p.id)).toEqual([1]);
    expect(filterProducts(list, '家居').map((p) => p.id)).toEqual([1]);
    expect(filterProducts(list, '').length).toBe(2);
  });

  it.each([
    [[], 5, null],
    [list, null, 1],
    [list, 9, 1],
    [list, 2, 2],
  ])('list %j with %j selected settles on %j', (products, selected, want) => {
    expect(settledSelection(products, selected)).toBe(want);
  });

  it('names at most five bound works', () => {
    expect(boundWorksLine([])).toBe('没有作品绑定它。');
    expect(boundWorksLine(['甲', '乙', '丙', '丁', '戊', '己'])).toBe(
      '有 6 部作品绑定了它：《甲》《乙》《丙》《丁》《戊》等。作品本身不受影响，但会提示“该作品绑定的商品已删除，请重新绑定”。',
    );
  });
});

describe('the import preview', () => {
  it('counts the points of every product and names the encoding when known', () => {
    const products = [{ name: 'a', points: [{ text: 'x' }, { text: 'y' }] }, { name: 'b' }];
    const preview = { encoding: 'GBK', headers: [], products, warnings: [], total_rows: 4 };
    expect(importSummary(preview)).toBe('编码 GBK · 数据 4 行，识别出 2 个商品、2 条卖点');
    expect(importSummary({ ...preview, encoding: null })).toBe('数据 4 行，识别出 2 个商品、2 条卖点');
    expect(importButtonLabel(products)).toBe('确认导入 2 个商品 / 2 条卖点');
    expect(importButtonLabel([])).toBe('确认导入');
  });
});

describe('selling points', () => {
  it('moves a dragged point to the dropped position', () => {
    expect(moveItem([1, 2, 3, 4], 0, 2)).toEqual([2, 3, 1, 4]);
    expect(moveItem([1, 2, 3, 4], 3, 1)).toEqual([1, 4, 2, 3]);
  });

  it('refuses an extraction in the order of its checks, and takes exactly 2 MiB', () => {
    expect(extractionRefusal(false, 100, '')).toMatch(/^需配置对话供应商：/);
    expect(extractionRefusal(true, 100, '资料')).toBe('该商品已有 100 条卖点，已达上限 100，无法再提炼');
    expect(extractionRefusal(true, 3, ' \u200b\n\u0007')).toBe('请先粘贴商品详情或页面文字');
    const exact = 'a'.repeat(MAX_SOURCE_BYTES - 3) + '好';
    expect(extractionRefusal(true, 3, exact)).toBeNull();
    expect(extractionRefusal(true, 3, exact + 'a')).toBe('商品资料过大（上限 2 MB），请只粘贴详情页正文');
  });

  it('an unverified draft starts unchecked and without evidence', () => {
    const rows = draftRows({
      drafts: [
        { text: '保温 12 小时', kind: 'feature', evidence: '保温 12 小时', unverified: false, kind_defaulted: false, risk_terms: [] },
        { text: '全网最好', kind: 'benefit', evidence: '编的', unverified: true, kind_defaulted: false, risk_terms: ['最好'] },
      ],
      dropped: [],
      max_drafts: 30,
    });
    expect(rows.map((r) => [r.checked, r.evidence])).toEqual([
      [true, '保温 12 小时'],
      [false, ''],
    ]);
  });
});

describe('the binding chip', () => {
  const list = [{ id: 3, name: '保温杯' }];
  it.each([
    [null, true, 'unbound', '绑定商品'],
    [3, true, 'bound', '商品：保温杯'],
    [9, false, 'bound', '商品：…'],
    [9, true, 'deleted', '绑定的商品已删除，请重新绑定'],
  ] as const)('product %j with the list loaded %j is %s', (id, loaded, kind, label) => {
    expect(bindingState(id, list, loaded)).toMatchObject({ kind, label });
  });
});
