import { describe, expect, it } from 'vitest';
import type { ComplianceFinding, ComplianceIgnore, ComplianceReport } from '../../api/types';
import {
  fillText,
  highlightRanges,
  ignoreKey,
  isAllInvisible,
  locateMatch,
  mapStoredRange,
  normaliseTerm,
  ruleList,
  ruleWording,
  segmentText,
  shiftRanges,
  shotBadge,
  shotComplianceSummary,
  toLf,
  type HighlightRange,
} from './logic';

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
    target_kind: 'shot',
    target_id: 1,
    field: 'narration',
    label: '',
    chapter_id: null,
    shot_no: null,
    start: 0,
    end: 0,
    utf16_start: 0,
    utf16_end: 1,
    before: '',
    after: '',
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
