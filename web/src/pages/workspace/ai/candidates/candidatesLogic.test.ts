import { describe, expect, it } from 'vitest';
import type { CandidatesProgress, CandidatesStatus } from '../../../../store/candidates';
import {
  clipText,
  launcherView,
  planLaunch,
  progressLine,
  readReport,
  showAsColumns,
  truncatedLine,
  type LauncherInput,
} from './candidatesLogic';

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
