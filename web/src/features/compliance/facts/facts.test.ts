import { describe, expect, it } from 'vitest';
import type { FactCheckReport, FactReviewResult } from '../../../api/types';
import { FACT_START, factReducer, reviewFailedText, type FactEvent, type FactState } from './logic';

const report = { items: [] } as unknown as FactCheckReport;
const ai = { status: 'done', hints: [], dropped: [], note: '' } as unknown as FactReviewResult['ai'];
const run = (events: FactEvent[], from: FactState = FACT_START) => events.reduce(factReducer, from);

describe('the fact check panel', () => {
  const reviewed = run([
    { type: 'checking' },
    { type: 'checked', report, scope: 'project', version: 1 },
    { type: 'check-done' },
    { type: 'reviewing' },
    { type: 'reviewed', report, ai, scope: 'project', version: 2 },
    { type: 'set', fields: { usage: { unknown: true } } },
    { type: 'review-done' },
  ]);

  it('shows the review beside the report it made, and a new rule check or another scope drops the AI part only', () => {
    expect(reviewed).toMatchObject({ report, ai, aiRunning: false, running: false, madeFor: { scope: 'project', version: 2 } });
    for (const e of [{ type: 'checked', report, scope: 'chapter', version: 3 }, { type: 'scope-changed' }] as FactEvent[]) {
      const after = run([e], reviewed);
      expect([after.report, after.ai, after.usage], e.type).toEqual([report, null, null]);
    }
    // Without a report there is nothing to drop.
    expect(run([{ type: 'scope-changed' }])).toBe(FACT_START);
  });

  it('starts a review afresh and keeps a failure beside the rules\' report', () => {
    const failed = run([{ type: 'reviewing' }, { type: 'review-failed', error: reviewFailedText('超时') }, { type: 'review-done' }], reviewed);
    expect(failed).toMatchObject({ report, ai: null, aiFailed: true, aiRunning: false, aiError: 'AI 复核失败：超时' });
    expect(run([{ type: 'reviewing' }], failed)).toMatchObject({ aiFailed: false, aiError: null, aiRunning: true });
  });
});
