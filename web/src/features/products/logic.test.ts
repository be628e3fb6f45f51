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
  importDoneText,
  importSummary,
  sameNameDrafts,
  MAX_SOURCE_BYTES,
  moveItem,
  normalizeForm,
  sameProduct,
  settledSelection,
  draftRows,
  fillResultLines,
  importToast,
  refusedFileLine,
  isProductChangedError,
  keepEnabled,
  materialScope,
  scriptDoneText,
  selectionFingerprint,
  splitTags,
  pickerLabels,
  twinDetails,
  sameLabelIds,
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

  it('marks drafts named like a product of the library, and the toast says they were added', () => {
    const drafts = [{ name: '控油洗面奶' }, { name: ' Tent ' }, { name: '折叠桌' }];
    expect(sameNameDrafts(drafts, [{ name: 'tent' }, { name: '控油洗面奶 ' }, { name: '别的' }])).toEqual([0, 1]);
    expect(sameNameDrafts(drafts, [])).toEqual([]);
    expect(importDoneText({ products: 3, points: 5 }, 2)).toBe('已导入 3 个商品、5 条卖点（其中 2 个与已有商品同名，已另建为新商品）');
    expect(importDoneText({ products: 3, points: 5 }, 0)).toBe('已导入 3 个商品、5 条卖点');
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

  it('an unverified draft or one with a high-risk word starts unchecked; only the unverified loses its evidence', () => {
    const rows = draftRows({
      drafts: [
        { text: '保温 12 小时', kind: 'feature', evidence: '保温 12 小时', unverified: false, kind_defaulted: false, risk_terms: [] },
        { text: '全网最好', kind: 'benefit', evidence: '编的', unverified: true, kind_defaulted: false, risk_terms: ['最好'] },
        { text: '国家级认证', kind: 'proof', evidence: '国家级认证', unverified: false, kind_defaulted: false, risk_terms: ['国家级'] },
      ],
      dropped: [],
      max_drafts: 30,
    });
    expect(rows.map((r) => [r.checked, r.evidence])).toEqual([
      [true, '保温 12 小时'],
      [false, ''],
      [false, '国家级认证'],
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

describe('the product script', () => {
  const points = [
    { id: 3, text: '保温 12 小时', enabled: true },
    { id: 1, text: '一键开盖', enabled: true },
    { id: 2, text: '旧卖点', enabled: false },
  ];

  it('fingerprints the selected points in the product order, and sees a text, a switch or a product change', () => {
    const base = selectionFingerprint(7, points, [1, 3]);
    expect(base).toBe(JSON.stringify([7, [[3, '保温 12 小时', true], [1, '一键开盖', true]]]));
    expect(selectionFingerprint(7, points, new Set([3, 1]))).toBe(base);
    // An unselected point may change freely.
    expect(selectionFingerprint(7, points.map((p) => (p.id === 2 ? { ...p, text: '改了' } : p)), [1, 3])).toBe(base);
    const changed = [
      points.map((p) => (p.id === 1 ? { ...p, text: '一键开盖！' } : p)),
      points.map((p) => (p.id === 3 ? { ...p, enabled: false } : p)),
      [points[1], points[0], points[2]],
      points.filter((p) => p.id !== 3),
    ];
    for (const list of changed) expect(selectionFingerprint(7, list, [1, 3])).not.toBe(base);
    expect(selectionFingerprint(8, points, [1, 3])).not.toBe(base);
  });

  it.each([
    ['INVALID_INPUT', '卖点 5 不属于商品「杯」，或已停用 / 已删除，无法用于生成骨架', true],
    ['INVALID_INPUT', '这部作品绑定的商品已被删除，请重新绑定商品后再生成骨架', true],
    ['INVALID_INPUT', '这部作品还没有绑定商品，请先选择或新建商品再生成骨架', true],
    ['INVALID_INPUT', '未知的脚本模板「x」，可用：pain_point, carousel, promo', false],
    ['INTERNAL', '卖点 5 不属于商品「杯」', false],
  ])('%s "%s" is a product change: %s', (code, text, want) => {
    expect(isProductChangedError(code, text)).toBe(want);
  });

  it('keeps only points still enabled after a reload', () => {
    expect(keepEnabled([1, 2, 3, 9], points)).toEqual([1, 3]);
  });

  it('says what generating did', () => {
    const zero = { shots: 0, shots_with_image: 0, user_images: 0, videos: 0, audios: 0 };
    expect(scriptDoneText({ saved: 6, replaced: false, lost: zero })).toBe(
      '已追加 6 个骨架分镜到本章末尾。这是规则生成的骨架，口播偏书面，请改成你的口语。',
    );
    expect(scriptDoneText({ saved: 6, replaced: true, lost: { ...zero, shots: 3 } })).toBe(
      '已替换本章原有 3 个分镜，生成 6 个骨架分镜。这是规则生成的骨架，口播偏书面，请改成你的口语。',
    );
    expect(scriptDoneText({ saved: 5, replaced: true, lost: { shots: 3, shots_with_image: 2, user_images: 1, videos: 1, audios: 0 } })).toBe(
      '已替换本章原有 3 个分镜，生成 5 个骨架分镜（其中 2 张图（含 1 张自有图）、1 个视频、0 条配音将不再显示（文件不会被删除，但会与分镜失联））。这是规则生成的骨架，口播偏书面，请改成你的口语。',
    );
  });
});

describe('the material library', () => {
  it('lists by scope, and everything for a work without a product', () => {
    expect(materialScope('product_or_general', 4)).toEqual({ kind: 'product_or_general', product_id: 4 });
    expect(materialScope('product', 4)).toEqual({ kind: 'product', product_id: 4 });
    expect(materialScope('general', 4)).toEqual({ kind: 'general' });
    expect(materialScope('all', 4)).toBeNull();
    expect(materialScope('general', null)).toBeNull();
  });

  it('splits tags on either comma', () => {
    expect(splitTags(' 空镜, 城市，，现代 ,')).toEqual(['空镜', '城市', '现代']);
  });

  it.each([
    [false, 4, 'general', '已导入 2/3 个素材'],
    [true, 4, 'product_or_general', '已导入 2/3 个素材（归属：当前商品）'],
    [true, 4, 'general', '已导入 2/3 个素材（归属：当前商品，当前筛选下不显示，可切换筛选查看）'],
    [true, null, 'product', '已导入 2/3 个素材（归属：通用，当前筛选下不显示，可切换筛选查看）'],
    [true, null, 'all', '已导入 2/3 个素材（归属：通用）'],
  ] as const)('bound %s, owner %s, view %s', (bound, owner, view, want) => {
    expect(importToast(2, 3, bound, owner, view)).toBe(want);
  });

  it('names a refused file by its base name in either path style', () => {
    expect(refusedFileLine('/tmp/素材/fake.png', '文件内容不是有效的 png / jpg / webp 图片')).toBe('「fake.png」文件内容不是有效的 png / jpg / webp 图片');
    expect(refusedFileLine('C:\\素材\\a.mp4', '原因')).toBe('「a.mp4」原因');
  });

  it('reports a fill, naming five unusable files of seven', () => {
    const names = ['杯盖7', '杯盖6', '杯盖5', '杯盖4', '杯盖3', '杯盖2', '杯盖1'];
    const lines = fillResultLines({
      filled: 3,
      filled_images: 1,
      already: 2,
      low_confidence: [4],
      repeated: [5, 6],
      unmatched: [7, 8],
      reshoot: [{ unusable: names }, { unusable: names.slice(0, 2) }, {}],
    });
    expect(lines.head).toBe('本次铺上 3 镜（其中图片素材 1 镜，已设为分镜图） · 已有画面跳过 2 镜');
    expect(lines.warnings).toEqual([
      '⚠ 1 镜匹配度低，建议核对画面',
      '⚠ 2 镜可用素材不够，与相邻镜头（3 镜内）用了同一素材，建议补素材或手动换',
      '2 镜库里没匹配到，可在「素材库」补素材后重铺，或用「导入视频」手动补',
      '⚠ 其中 2 镜有候选素材但文件不可用：杯盖7、杯盖6、杯盖5、杯盖4、杯盖3 等 7 个，请在「素材库」里换掉或删除这些素材后重铺',
    ]);
    const clean = fillResultLines({ filled: 0, filled_images: 0, already: 4, low_confidence: [], repeated: [], unmatched: [], reshoot: [] });
    expect(clean).toEqual({ head: '本次铺上 0 镜 · 已有画面跳过 4 镜', warnings: [] });
  });
});

describe('the picker and the list tell products of one name apart', () => {
  const a = { id: 1, name: '洗面奶', brand: '青禾', price_text: '¥59', risk_level: 'strict', created_at: '2024-05-01 10:00:00' };
  const b = { id: 2, name: '洗面奶', brand: '青禾', price_text: '¥89', risk_level: 'normal', created_at: '2024-05-02 09:30:00' };
  const other = { id: 3, name: '保温杯', brand: '', price_text: '', risk_level: 'normal', created_at: '2024-05-02 09:30:00' };
  const same = { price_text: a.price_text, risk_level: a.risk_level, created_at: a.created_at };

  it.each([
    ['the price first, then what else differs; the rest left out', [a, b, other], [[1, 5], [2, 5]], ['洗面奶 · 青禾（¥59 · 严格 · 添加于 2024-05-01 10:00:00）', '洗面奶 · 青禾（¥89 · 普通 · 添加于 2024-05-02 09:30:00）', '保温杯']],
    ['the price alone when only it differs', [a, { ...b, risk_level: 'strict', created_at: a.created_at }], [[1, 5], [2, 5]], ['洗面奶 · 青禾（¥59）', '洗面奶 · 青禾（¥89）']],
    ['a missing price said so', [a, { ...b, price_text: '  ', ...{ risk_level: 'strict', created_at: a.created_at } }], [], ['洗面奶 · 青禾（¥59）', '洗面奶 · 青禾（未填价格）']],
    ['point counts once known', [a, { ...b, ...same }], [[1, 5], [2, 0]], ['洗面奶 · 青禾（5 条卖点）', '洗面奶 · 青禾（0 条卖点）']],
    ['the id when nothing differs', [a, { ...a, id: 2 }], [], ['洗面奶 · 青禾（编号 1）', '洗面奶 · 青禾（编号 2）']],
  ] as const)('%s', (_, products, counts, expected) => {
    const details = twinDetails(products, new Map(counts as ReadonlyArray<readonly [number, number]>));
    const labels = pickerLabels(products, details);
    expect(products.map((p) => labels.get(p.id))).toEqual(expected);
    expect(details.has(3)).toBe(false);
  });

  it('asks for point counts only of the products that share a label', () => {
    expect(sameLabelIds([a, other, b])).toEqual([1, 2]);
    expect(sameLabelIds([a, other])).toEqual([]);
  });
});
