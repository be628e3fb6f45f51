import { describe, expect, it } from 'vitest';
import type { ApiProvider } from '../../api/types';
import { levelLook } from '../../lib/reviewLevel';
import {
  adoptLabel,
  chapterRequest,
  failureNotice,
  checkRefusal,
  planAdopt,
  planSnippet,
  reviewAsConflicts,
  reviseRequest,
  selectionHint,
  shownProviderId,
  usageLine,
  clipText,
  launcherView,
  planLaunch,
  progressLine,
  readReport,
  showAsColumns,
  truncatedLine,
  type LauncherInput,
} from './logic';
import type { CandidatesProgress, CandidatesStatus } from './store';

const base = {
  content: '全文',
  selectedText: '',
  selection: { start: 0, end: 0 },
  instruction: '',
  providerId: null,
  projectId: 3,
  chapterId: 9,
};

describe('planSnippet', () => {
  it.each(['润色', '扩写'])('%s refuses a blank selection', (action) => {
    expect(planSnippet({ ...base, action, selectedText: ' \n\t' })).toEqual({
      warning: `请先在正文中选中要${action}的文字`,
    });
  });
  it('润色 sends the selection and keeps its range', () => {
    const plan = planSnippet({ ...base, action: '润色', selectedText: '一句', selection: { start: 2, end: 4 }, instruction: '  短一点 ', providerId: 5 });
    expect(plan).toEqual({
      request: { action: '润色', content: '一句', project_id: 3, provider_id: 5, instruction: '短一点', chapter_id: 9 },
      reviseRange: { start: 2, end: 4 },
    });
  });
  it('续写 sends the whole chapter, no range, no blank instruction', () => {
    expect(planSnippet({ ...base, action: '续写', selectedText: '选中', instruction: '  ' })).toEqual({
      request: { action: '续写', content: '全文', project_id: 3, chapter_id: 9 },
      reviseRange: null,
    });
  });
  it('the whole-chapter request', () => {
    expect(chapterRequest(3, 9, '', null, false)).toEqual({ project_id: 3, chapter_id: 9, auto_revise: false });
  });
});

describe('planAdopt', () => {
  const slot = { output: '  新文字 \n', mode: 'snippet', action: '润色', reviseRange: { start: 1, end: 3 } };
  it.each([
    ['blank output', { ...slot, output: ' \n' }, true, null],
    ['chapter mode replaces', { ...slot, mode: 'chapter' }, true, 'replace'],
    ['润色 with a range replaces it', slot, true, 'selection'],
    ['润色 without the callback inserts', slot, false, 'insert'],
    ['润色 without a range inserts', { ...slot, reviseRange: null }, true, 'insert'],
    ['续写 inserts', { ...slot, action: '续写' }, true, 'insert'],
  ])('%s', (_, s, canReplace, kind) => {
    const plan = planAdopt(s, canReplace);
    expect(plan?.kind ?? null).toBe(kind);
    if (plan) expect(plan.text).toBe('新文字');
  });
  it('names the action in the toast', () => {
    expect(planAdopt(slot, true)).toMatchObject({ range: { start: 1, end: 3 }, toast: '已用润色结果替换选中文字' });
  });
  it.each([
    ['a full-width indent kept', '\u3000\u3000他推开门。\n', '\u3000\u3000他推开门。'],
    ['blank lines before it dropped', '\n \n\u3000\u3000他推开门。', '\u3000\u3000他推开门。'],
    ['ASCII spaces before it dropped', '  \u3000\u3000他推开门。', '\u3000\u3000他推开门。'],
    ['a line of full-width spaces alone dropped', '\u3000\n他推开门。\u3000 \n', '他推开门。'],
    ['only full-width spaces is blank', '\u3000\u3000\n', null],
  ])('%s', (_, output, text) => {
    expect(planAdopt({ ...slot, output, action: '续写' }, true)?.text ?? null).toBe(text);
  });
});

describe('a run that broke off', () => {
  it.each([
    ['a complete run says nothing', { output: '全文', error: null }, null, '采纳为整章'],
    ['no text at all is a failure', { output: ' ', error: '未配置' }, '生成失败：未配置', '采纳为整章'],
    ['partial text is named as such', { output: '半章', error: '连接中断' }, '生成中断：连接中断', '仍采纳（不完整）'],
  ])('%s', (_, slot, title, label) => {
    const notice = failureNotice(slot);
    expect(notice?.title ?? null).toBe(title);
    expect(adoptLabel('chapter', notice !== null && slot.output.trim() !== '')).toBe(label);
  });
});

describe('texts', () => {
  it('counts the trimmed selection by character', () => {
    expect(selectionHint(' 𠀀字 ')).toBe('已选 2 字 · 润色/扩写将针对选中替换');
    expect(selectionHint('  ')).toBe('提示：润色 / 扩写前请先在正文中选中文字');
  });
  it('usage line with thousands and unpriced requests', () => {
    const t = { requests: 3, failed_requests: 1, units: 12345, est_cost: 0.004, unpriced_requests: 2 };
    expect(usageLine(t)).toBe('请求 3（失败 1）· 约 12,345 token · 费用 ≈ ¥0.0040（2 个请求未设单价，只计数）');
    expect(usageLine({ ...t, est_cost: 12.5, unpriced_requests: 0 })).toBe('请求 3（失败 1）· 约 12,345 token · 费用 ≈ ¥12.50');
  });
  it('the selector shows the chosen chat provider, else the default one', () => {
    const p = (id: number, kind: string, is_default = false, enabled = true) =>
      ({ id, kind, is_default, enabled, name: `p${id}` }) as ApiProvider;
    const list = [p(1, 'chat', false, false), p(2, 'image', true), p(3, 'chat'), p(4, 'chat', true)];
    expect(shownProviderId(list, null)).toBe(4);
    expect(shownProviderId(list, 3)).toBe(3);
    expect(shownProviderId(list, 2)).toBe(4);
    expect(shownProviderId(list.slice(0, 3), null)).toBe(3);
  });
});

describe('review and repair', () => {
  it('review findings go to the repair with an empty setting and the level as category', () => {
    const conflicts = reviewAsConflicts([{ level: '润色', location: '第2段', issue: '病句', suggestion: '改短' }]);
    expect(conflicts).toEqual([{ setting: '', category: '润色', location: '第2段', issue: '病句', suggestion: '改短' }]);
    expect(reviseRequest(3, 9, conflicts, null)).toEqual({ project_id: 3, chapter_id: 9, conflicts });
    expect(reviseRequest(3, 9, [], 5)).toMatchObject({ provider_id: 5 });
  });
  it('a check needs a chapter with text', () => {
    expect(checkRefusal(null, '正文')).toBe('请先选择章节');
    expect(checkRefusal(9, ' \n ')).toBe('本章还没有正文');
    expect(checkRefusal(9, '正文')).toBeNull();
  });
  it.each([
    ['设定冲突', '#f87171'],
    ['衔接', 'var(--warning)'],
    ['润色', 'var(--brand)'],
    ['', 'var(--brand)'],
  ])('level %s is coloured %s', (level, color) => {
    expect(levelLook(level).color).toBe(color);
  });
});

describe('columns or tabs', () => {
  it.each<[number, number | null, boolean]>([
    [3, null, false],
    [3, 863, false],
    [3, 864, true],
    [2, 571, false],
    [2, 572, true],
    [1, null, true],
    [1, 100, true],
  ])('%i candidates at width %s: columns %s', (n, width, columns) => {
    expect(showAsColumns(n, width)).toBe(columns);
  });
});

describe('clipping at 160 characters', () => {
  it('exactly 160 is shown whole, without a toggle', () => {
    const text = '字'.repeat(160);
    expect(clipText(text)).toEqual({ text, clipped: false });
  });
  it('161 keeps the first 160 and adds the ellipsis', () => {
    expect(clipText('字'.repeat(160) + '尾')).toEqual({ text: `${'字'.repeat(160)}…`, clipped: true });
  });
  it('counts characters, not UTF-16 units, and never splits a pair', () => {
    expect(clipText('😀'.repeat(160)).clipped).toBe(false);
    const cut = clipText('😀'.repeat(161)).text;
    expect(Array.from(cut)).toHaveLength(161);
    expect(cut.endsWith('😀…')).toBe(true);
  });
});

describe('progress line', () => {
  const p = (phase: string, current: number, title = ''): CandidatesProgress => ({ phase, current, total: 3, title, error: '' });
  it.each<[string, CandidatesStatus, CandidatesProgress | null, string | null]>([
    ['no payload yet', 'running', null, '生成中…'],
    ['writing with its angle', 'running', p('writing', 1, '卖点直述'), '生成中：第 2 / 3 份（卖点直述）'],
    ['writing without a title', 'running', p('writing', 0), '生成中：第 1 / 3 份'],
    ['one done', 'running', p('done', 2, '卖点直述'), '已完成 2 / 3 份，继续生成中…'],
    ['another phase', 'running', p('failed', 1), '生成中…'],
    ['stopping wins over the payload', 'stopping', p('writing', 1), '正在停止，等待在途请求返回（最长约 4 分钟）…'],
    ['finished shows none', 'finished', p('ended', 3), null],
    ['idle shows none', 'idle', null, null],
  ])('%s', (_, status, progress, line) => {
    expect(progressLine(status, progress)).toBe(line);
  });
});

describe('launcher', () => {
  const base: LauncherInput = { projectId: 1, chapterId: 9, ready: true, productBound: false, status: 'idle', runProjectId: null };
  it.each<[string, Partial<LauncherInput>, Partial<ReturnType<typeof launcherView>>]>([
    ['ready', {}, { tooltip: '按不同写法各生成一份整章候选，并排对比后选一份采纳', disabled: false, link: null, hints: [] }],
    ['no chapter', { chapterId: null }, { tooltip: '请先选择章节', disabled: true }],
    ['no chat provider', { ready: false }, { tooltip: '需配置对话供应商', disabled: true, hints: ['noChat'] }],
    ['product bound', { productBound: true }, { hints: ['product'] }],
    ['this work running', { status: 'running', runProjectId: 1 }, { disabled: true, spinning: true, link: '进度', hints: [] }],
    ['this work stopping', { status: 'stopping', runProjectId: 1 }, { disabled: true, link: '进度' }],
    ['this work finished', { status: 'finished', runProjectId: 1 }, { disabled: false, spinning: false, link: '查看' }],
    ['this work failed', { status: 'error', runProjectId: 1 }, { link: '查看' }],
    ['another work running', { status: 'running', runProjectId: 2 }, { disabled: false, spinning: false, link: null, hints: ['otherWork'] }],
    ['another work finished', { status: 'finished', runProjectId: 2 }, { link: null, hints: [] }],
  ])('%s', (_, over, expected) => {
    expect(launcherView({ ...base, ...over })).toMatchObject(expected);
  });

  it.each<[string, Parameters<typeof planLaunch>[0], ReturnType<typeof planLaunch>]>([
    ['no chapter', { projectId: 1, chapterId: null, status: 'idle', runProjectId: null }, { kind: 'warn', text: '请先选择章节' }],
    ['own run going', { projectId: 1, chapterId: 9, status: 'stopping', runProjectId: 1 }, { kind: 'show', text: '本作品的多候选正在生成，打开查看进度' }],
    ['after an old run', { projectId: 1, chapterId: 9, status: 'error', runProjectId: 2 }, { kind: 'start' }],
  ])('click: %s', (_, input, plan) => {
    expect(planLaunch(input)).toEqual(plan);
  });

  it('click while another work runs warns and opens nothing', () => {
    const plan = planLaunch({ projectId: 1, chapterId: 9, status: 'running', runProjectId: 2 });
    expect(plan.kind).toBe('warn');
    expect(plan).toMatchObject({ text: expect.stringContaining('另一部作品的多候选正在生成：') });
  });
});

describe('compliance report', () => {
  it('reads a sparse answer and names the truncation', () => {
    const r = readReport({ findings: [{ severity: 'high', term: '最', before: '', matched: '最', after: '好' }], truncated: true, total_findings: 40 });
    expect(r.summary).toEqual({});
    expect(truncatedLine(r)).toBe('仅显示前 1 条，共 40 条。');
    expect(truncatedLine(readReport(null))).toBeNull();
  });
});
