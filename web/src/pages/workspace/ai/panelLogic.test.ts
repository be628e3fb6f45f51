import { describe, expect, it } from 'vitest';
import type { ApiProvider } from '../../../api/types';
import { levelLook } from '../../../lib/reviewLevel';
import {
  chapterRequest,
  checkRefusal,
  planAdopt,
  planSnippet,
  reviewAsConflicts,
  reviseRequest,
  selectionHint,
  shownProviderId,
  usageLine,
} from './panelLogic';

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
