import { describe, expect, it } from 'vitest';
import type { ComplianceFinding, ComplianceIgnore, ComplianceReport, FactItem, UsageSummary } from '../../api/types';
import {
  changedLines,
  factItemKey,
  fillText,
  groupFactItems,
  highlightRanges,
  ignoreKey,
  isAllInvisible,
  lineAt,
  locateMatch,
  mapStoredRange,
  normaliseTerm,
  overlayLines,
  rangeFresh,
  ruleList,
  ruleWording,
  segmentText,
  shiftRanges,
  shotBadge,
  shotComplianceSummary,
  staleNotice,
  toLf,
  usageDelta,
  usageLine,
  type HighlightRange,
} from './logic';

// Where the fixtures' hits stand: the narration of shot 1.
const ON_SHOT = { target_kind: 'shot', target_id: 1, field: 'narration', label: '', chapter_id: null, shot_no: null, before: '', after: '' };

function finding(extra: Partial<ComplianceFinding>): ComplianceFinding {
  return {
    entry_id: 'e',
    term: '最',
    matched: '最',
    origin: 'statute_text',
    basis: '',
    severity: 'hint',
    category: '',
    suggestions: [],
    note: '',
    may_have_exception: false,
    ...ON_SHOT,
    start: 0,
    end: 0,
    utf16_start: 0,
    utf16_end: 1,
    ...extra,
  };
}

function report(findings: ComplianceFinding[], extra: Partial<ComplianceReport> = {}): ComplianceReport {
  return {
    disclaimer: '',
    justification_notice: '',
    lexicon: {} as ComplianceReport['lexicon'],
    scanned: { texts: 0, chars: 0, chapters: 0, shots: 0 },
    findings,
    total_findings: findings.length,
    truncated: false,
    missing: [],
    ignored_count: 0,
    suppressed_count: 0,
    summary: { high: 0, medium: 0, hint: 0 },
    no_findings_note: '',
    ...extra,
  };
}

describe('normaliseTerm and ignore keys', () => {
  it.each([
    ['full-width letters and a zero-width space', 'ＡＢ\u200bc', 'abc'],
    ['blanks and soft hyphens', '最 佳\u00ad', '最佳'],
    ['combining marks', 'e\u0301', 'e'],
    ['fixed case mapping beyond the platform tables', '\u{16EA0}\uA7CE', '\u{16EBB}\uA7CF'],
    ['Chinese text unchanged', '国家级', '国家级'],
  ])('%s', (_, input, want) => {
    expect(normaliseTerm(input)).toBe(want);
  });

  it('keys of a term spelled two ways agree', () => {
    expect(ignoreKey('shot', 3, 'narration', 'ＢＥＳＴ\u200b')).toBe(ignoreKey('shot', 3, 'narration', 'best'));
    expect(ignoreKey('shot', 3, 'narration', 'best')).toBe('shot|3|narration|best');
  });

  it.each([
    ['', true],
    [' \t\u200b\u3000', true],
    ['a', false],
    ['\u{E0001}', true],
  ])('isAllInvisible(%j) is %s', (text, want) => {
    expect(isAllInvisible(text)).toBe(want);
  });
});

describe('mapStoredRange and locateMatch', () => {
  it.each<[string, string, string, number, number, [number, number] | null]>([
    ['same text', 'ab最好', 'ab最好', 2, 4, [2, 4]],
    ['CR LF breaks: a hit after the third line sits three units earlier', 'a\r\nb\r\nc\r\n最好', 'a\nb\nc\n最好', 9, 11, [6, 8]],
    ['lone CR against LF', 'a\r最好', 'a\n最好', 2, 4, [2, 4]],
    ['an emoji before the hit counts two units', '😀最好', '😀最好', 2, 4, [2, 4]],
    ['a different text gives nothing', 'ab最好', 'xb最好', 2, 4, null],
    ['a shown text longer than the stored one gives nothing', 'ab', 'abc', 0, 1, null],
    ['offsets past the end give nothing', 'ab', 'ab', 1, 3, null],
    ['reversed offsets give nothing', 'ab', 'ab', 2, 1, null],
    ['an empty range at the end', 'ab\r\n', 'ab\n', 4, 4, [3, 3]],
  ])('%s', (_, stored, shown, start, end, want) => {
    expect(mapStoredRange(stored, shown, start, end)).toEqual(want);
  });

  it.each<[string, string, string, number, number, string, [number, number] | null]>([
    ['mapped through the line breaks', 'a\r\n最好', 'a\n最好', 3, 5, '最好', [2, 4]],
    ['the stored text changed, the shown one still matches at the offsets', 'xx最好', 'a\n最好', 2, 4, '最好', [2, 4]],
    ['neither matches', 'a\r\n最佳', 'a\n最佳', 3, 5, '最好', null],
  ])('locateMatch: %s', (_, stored, shown, start, end, matched, want) => {
    expect(locateMatch(stored, shown, start, end, matched)).toEqual(want);
  });

  it('toLf turns CR LF and lone CR into LF', () => {
    expect(toLf('a\r\nb\rc\n')).toBe('a\nb\nc\n');
  });
});

describe('highlight ranges through edits', () => {
  const r = (start: number, end: number, matched: string): HighlightRange => ({
    start,
    end,
    matched,
    term: matched,
    severity: 'high',
  });

  it('orders by start, the longer range first, and drops empty ranges', () => {
    const got = highlightRanges([
      finding({ utf16_start: 5, utf16_end: 6 }),
      finding({ utf16_start: 1, utf16_end: 2 }),
      finding({ utf16_start: 1, utf16_end: 4 }),
      finding({ utf16_start: 3, utf16_end: 3 }),
    ]);
    expect(got.map((h) => [h.start, h.end])).toEqual([[1, 4], [1, 2], [5, 6]]);
  });

  it.each<[string, string, string, [number, number][]]>([
    ['typing before the word moves it', '这是最好的', '啊这是最好的', [[3, 5]]],
    ['typing after the word keeps it', '这是最好的', '这是最好的呀', [[2, 4]]],
    ['typing inside the word drops it', '这是最好的', '这是最也好的', []],
    ['deleting the word drops it', '这是最好的', '这是的', []],
    ['an emoji typed before moves it by two', '这是最好的', '😀这是最好的', [[4, 6]]],
    ['an unchanged text keeps it', '这是最好的', '这是最好的', [[2, 4]]],
  ])('%s', (_, before, after, want) => {
    expect(shiftRanges(before, after, [r(2, 4, '最好')]).map((h) => [h.start, h.end])).toEqual(want);
  });

  it('segments skip overlapping, overlong and stale ranges', () => {
    const text = '全网最好的国家级面霜';
    const segs = segmentText(text, [r(2, 4, '最好'), r(3, 5, '好的'), r(5, 8, '国家级'), r(8, 12, '面霜啊啊'), r(0, 2, '别的')]);
    expect(segs.map((s) => [s.text, s.hit ? s.hit.matched : null])).toEqual([
      ['全网', null],
      ['最好', '最好'],
      ['的', null],
      ['国家级', '国家级'],
      ['面霜', null],
    ]);
  });

  it.each<[string, string, string[]]>([
    ['one line', '国家级', ['国家级']],
    ['lines keep their breaks', '甲\n乙', ['甲\n', '乙']],
    ['an empty line between', '甲\n\n乙', ['甲\n', '\n', '乙']],
    ['a last empty line holds a zero-width space', '甲\n', ['甲\n', '\u200b']],
    ['only breaks', '\n\n', ['\n', '\n', '\u200b']],
    ['an empty text', '', ['']],
  ])('overlay lines: %s', (_, text, want) => {
    expect(overlayLines(text)).toEqual(want);
    // Joined they are the text again, but for the placeholder of a last empty line.
    expect(want.join('').replace(/\u200b$/, '')).toBe(text);
  });

  it.each<[string, string, string, ReturnType<typeof changedLines>]>([
    ['a keystroke edits its line only', '甲\n乙\n丙', '甲\n乙x\n丙', { at: 1, removed: 1, added: 1 }],
    ['typing at the start', '甲\n乙', 'x甲\n乙', { at: 0, removed: 1, added: 1 }],
    ['a new line splits one line in two', '甲乙\n丙', '甲\n乙\n丙', { at: 0, removed: 1, added: 2 }],
    ['joining two lines', '甲\n乙\n丙', '甲乙\n丙', { at: 0, removed: 2, added: 1 }],
    ['a break typed at the end', '甲', '甲\n', { at: 0, removed: 1, added: 2 }],
    ['pasting lines in the middle', '甲\n丙', '甲\n乙\n丁\n丙', { at: 1, removed: 0, added: 2 }],
    ['the same text', '甲\n乙', '甲\n乙', null],
  ])('changed lines: %s', (_, before, after, want) => {
    const old = overlayLines(before);
    const next = overlayLines(after);
    const change = changedLines(old, next);
    expect(change).toEqual(want);
    if (change) {
      const applied = [...old];
      applied.splice(change.at, change.removed, ...next.slice(change.at, change.at + change.added));
      expect(applied).toEqual(next);
    }
  });

  it('lineAt finds the line of each offset, a line start included', () => {
    const starts = [0, 3, 4, 9];
    expect([0, 2, 3, 4, 8, 9, 20].map((at) => lineAt(starts, at))).toEqual([0, 0, 1, 2, 2, 3, 3]);
  });

  it('fillText refuses a range whose text changed', () => {
    expect(fillText('这是最好的', 2, 4, '最好', '很好')).toBe('这是很好的');
    expect(fillText('这是最佳的', 2, 4, '最好', '很好')).toBeNull();
    expect(fillText('这是', 2, 4, '最好', '很好')).toBeNull();
  });
});

describe('shot summary and badges', () => {
  const ignores: ComplianceIgnore[] = [
    { id: 1, project_id: 7, target_kind: 'shot', target_id: 4, field: 'dialogue', term: 'ＡＢ', rule_id: '', reason_code: 'other', reason_text: 'x', created_at: '' },
    { id: 2, project_id: 7, target_kind: 'chapter', target_id: 1, field: 'content', term: '最', rule_id: '', reason_code: 'other', reason_text: 'x', created_at: '' },
  ];
  const rep = report(
    [
      finding({ target_id: 1, severity: 'hint' }),
      finding({ target_id: 1, severity: 'high' }),
      finding({ target_id: 1, severity: 'medium' }),
      finding({ target_id: 2, severity: 'medium' }),
      finding({ target_kind: 'chapter', target_id: 1, severity: 'high' }),
    ],
    { summary: { high: 2, medium: 2, hint: 1 } },
  );

  it('groups shot findings by shot with the highest severity on top', () => {
    const s = shotComplianceSummary(7, rep, ignores);
    expect(s.byShot).toEqual({ 1: { count: 3, top: 'high' }, 2: { count: 1, top: 'medium' } });
    expect([s.total, s.listed, s.truncated]).toEqual([5, 5, false]);
    expect(s.ignoredKeys).toEqual(['shot|4|dialogue|ab']);
  });

  it.each<[string, boolean, number, string | null, string | null]>([
    ['a shot with hits', false, 1, '3', '本镜有 3 条未处理的合规提示（辅助提示，不构成法律意见），点击查看'],
    ['a shot without hits shows nothing', false, 9, null, null],
    ['a truncated report gives a lower bound', true, 2, '≥1', '本镜至少有 1 条未处理的合规提示：整部作品命中过多（共 5 条），列表只拿到按严重度排前的 5 条，这里的数字只是下限。点击查看本镜的完整体检（辅助提示，不构成法律意见）'],
    ['a truncated report without an entry shows ?', true, 9, '?', '整部作品命中过多（共 5 条），列表只拿到按严重度排前的 5 条，本镜的命中数没有统计到（可能为 0）。点击查看本镜的完整体检（辅助提示，不构成法律意见）'],
  ])('%s', (_, truncated, shotId, text, tooltip) => {
    const s = shotComplianceSummary(7, { ...rep, truncated }, []);
    const b = shotBadge(s, shotId);
    expect(b?.text ?? null).toBe(text);
    expect(b?.tooltip ?? null).toBe(tooltip);
  });
});

describe('boundary rule wording', () => {
  const digits = ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9'];
  it.each<[string, Parameters<typeof ruleWording>[0], string]>([
    ['a covered term', { term: '治愈', covered_by_term: '治愈率', next_any: [], prev_any: [] }, '「治愈」落在法条原词「治愈率」里时，只按「治愈率」提示一次，不再按「治愈」重复提示'],
    ['all ten digits before, without spaces', { term: '100%', next_any: [], prev_any: digits }, '「100%」前面紧挨任一数字（0–9）时不提示'],
    ['digits with decimals and a point', { term: '%', next_any: [], prev_any: [...digits, ...digits.map((d) => `${d}.`), '.', 'x'] }, '「%」前面紧挨任一数字（0–9）或「数字 + 小数点」（如「0.」「3.」）或小数点「.」或「x」时不提示'],
    ['a short list after and an exception', { term: '第一', next_any: ['步', '次'], prev_any: [], except_next_any: ['名'] }, '「第一」后接 步 / 次 时不提示；但后接 名 时照常提示'],
    [
      'a before list applying only before sentence ends',
      { term: '特效', next_any: [], prev_any: ['电影', '加个'], prev_only_if_next_any: ['。', '！'], prev_only_except_next_any: ['，'] },
      '「特效」前面紧挨 电影 / 加个、且后面是句末或 句号「。」 / 感叹号「！」 时不提示；后面是其它内容时照常提示；但后面是逗号「，」时照常提示',
    ],
  ])('%s', (_, rule, want) => {
    expect(ruleWording(rule)).toBe(want);
  });

  it('a list of seven names its first six and the count', () => {
    expect(ruleList(['，', '。', '！', '？', '、', '；', '…'], true)).toBe(
      '逗号「，」 / 句号「。」 / 感叹号「！」 / 问号「？」 / 顿号「、」 / 分号「；」 等 7 种',
    );
  });
});

describe('a hit is fresh', () => {
  it.each([
    ['where it was, nothing on screen', '这是最好的面霜', 2, 4, '最好', null, true],
    ['where it was, the same text on screen', '这是最好的面霜', 2, 4, '最好', '这是最好的面霜', true],
    ['stored with CR LF, shown with LF', '开场。\r\n这是最好的', 7, 9, '最好', '开场。\n这是最好的', true],
    ['after an emoji, by UTF-16 offsets', '😀最好', 2, 4, '最好', '😀最好', true],
    ['not when the stored text moved', 'X这是最好的面霜', 2, 4, '最好', null, false],
    ['not when the text on screen was edited', '这是最好的面霜', 2, 4, '最好', '这是最好的面霜呀', false],
    ['not when the offsets run past the text', '最好', 1, 5, '好', null, false],
  ])('%s', (_what, stored, start, end, matched, shown, fresh) => {
    expect(rangeFresh(stored, start, end, matched, shown)).toBe(fresh);
  });
});

function factItem(extra: Partial<FactItem>): FactItem {
  return {
    category: 'number',
    status: 'unsupported',
    matched: '12',
    reading: '',
    note: '',
    ...ON_SHOT,
    utf16_start: 0,
    utf16_end: 2,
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
      factItem({ category: 'brand', matched: 'SGS' }),
      factItem({ category: 'quantity', matched: '12小时', utf16_start: 5 }),
      factItem({ category: 'percent', matched: '99%', status: 'found' }),
      factItem({ category: 'quantity', matched: '500ml', utf16_start: 1 }),
    ];
    expect(groupFactItems(items, false).map((g) => [g.label, g.items.map((i) => i.matched)])).toEqual([
      ['带单位的数量', ['12小时', '500ml']],
      ['外文品牌 / 型号', ['SGS']],
    ]);
    expect(groupFactItems(items, true).map((g) => g.category)).toEqual(['percent', 'quantity', 'brand']);
    // Every item found: nothing to group, the panel says they are hidden.
    expect(groupFactItems([factItem({ status: 'found' })], false)).toEqual([]);
  });

  it('keys a card by its place and category', () => {
    expect(factItemKey(factItem({ target_id: 7, utf16_start: 3, category: 'price' }))).toBe('shot:7:narration:3:price');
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
