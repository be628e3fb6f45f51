import { describe, expect, it } from 'vitest';
import type { ExtractPointsResult } from '../../../api/types';
import { EXTRACT_START, extractReducer, type ExtractEvent, type ExtractState } from './logic';

const result = {
  drafts: [
    { text: '倒置不漏水', kind: 'feature', evidence: '倒置不漏水', unverified: false, kind_defaulted: false, risk_terms: [] },
    { text: '国家级', kind: 'proof', evidence: '荣获国家级认证', unverified: false, kind_defaulted: false, risk_terms: ['国家级'] },
    { text: '赠杯刷', kind: 'benefit', evidence: '买就送', unverified: true, kind_defaulted: false, risk_terms: [] },
  ],
  dropped: [],
  max_drafts: 20,
} as unknown as ExtractPointsResult;

const run = (events: ExtractEvent[], from: ExtractState = EXTRACT_START) => events.reduce(extractReducer, from);

describe('the extraction dialog', () => {
  it('goes from a run to the review with only the safe drafts ticked, and keeps the text when stopped or failed', () => {
    const typed = run([{ type: 'set', fields: { source: '资料' } }, { type: 'started' }]);
    expect(typed.running).toBe(true);
    expect(run([{ type: 'ended' }], typed)).toMatchObject({ running: false, stage: 'paste', source: '资料', error: null });
    expect(run([{ type: 'failed', error: '提炼失败：超时' }], typed)).toMatchObject({ running: false, stage: 'paste', error: '提炼失败：超时' });
    const review = run([{ type: 'extracted', result }], typed);
    expect(review.stage).toBe('review');
    expect(review.rows.map((r) => [r.text, r.checked, r.evidence])).toEqual([
      ['倒置不漏水', true, '倒置不漏水'],
      ['国家级', false, '荣获国家级认证'],
      ['赠杯刷', false, ''],
    ]);
    // A new run clears the last error.
    expect(run([{ type: 'set', fields: { error: 'x' } }, { type: 'started' }]).error).toBeNull();
  });

  it('drops the written rows, keeps the failed ones with their error and clears old errors of the rest', () => {
    const review = run([{ type: 'extracted', result }, { type: 'row', key: 2, change: { error: '旧错误' } }, { type: 'writing' }]);
    const after = run([{ type: 'wrote', done: new Set([0]), errors: new Map([[1, '卖点内容不能为空']]) }], review);
    expect(after.writing).toBe(false);
    expect(after.written).toBe(1);
    expect(after.rows.map((r) => [r.key, r.error])).toEqual([
      [1, '卖点内容不能为空'],
      [2, null],
    ]);
  });
});
