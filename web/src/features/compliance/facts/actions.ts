// The fact check's calls: the rule check, the AI review with its cost, and
// the review's 停止, which ends its request at the back end.
import { aiApi, cancelAiRequest, complianceApi, newRequestId, usageApi } from '../../../api/commands';
import { errorCode, errorText, handleProviderNotConfigured, type Navigate } from '../../../api/errors';
import type { ComplianceScope, FactCheckReport, UsageSummary } from '../../../api/types';
import { usageDelta } from '../logic';
import { rememberDisclaimer, useComplianceStore } from '../store';
import { reviewFailedText, type FactEvent } from './logic';

type Dispatch = (e: FactEvent) => void;

/** One panel's runs: the newest rule check, the review's request id, and whether the panel stands. */
export interface FactRuns {
  seq: number;
  review: string | null;
  alive: boolean;
}

function readUsage(projectId: number): Promise<UsageSummary | null> {
  return usageApi.getUsageSummary({ project_id: projectId, kind: 'fact_check' }).catch(() => null);
}

const version = () => useComplianceStore.getState().version;

function remembered(r: FactCheckReport): FactCheckReport {
  rememberDisclaimer(r.disclaimer, r.limitations);
  return r;
}

export async function checkFacts(runs: FactRuns, scope: { key: string; argument: ComplianceScope }, dispatch: Dispatch): Promise<void> {
  const mine = ++runs.seq;
  dispatch({ type: 'checking' });
  const current = () => mine === runs.seq && runs.alive;
  try {
    const r = await complianceApi.checkFacts(scope.argument);
    if (current()) dispatch({ type: 'checked', report: remembered(r), scope: scope.key, version: version() });
  } catch (e) {
    if (current()) dispatch({ type: 'set', fields: { error: errorText(e) } });
  } finally {
    if (current()) dispatch({ type: 'check-done' });
  }
}

export async function reviewFacts(
  runs: FactRuns,
  o: { projectId: number; scope: { key: string; argument: ComplianceScope }; navigate: Navigate },
  dispatch: Dispatch,
): Promise<void> {
  if (runs.review) return;
  dispatch({ type: 'reviewing' });
  const id = newRequestId();
  runs.review = id;
  const measure = async (before: UsageSummary | null) => {
    const delta = usageDelta(before, await readUsage(o.projectId));
    if (runs.alive) dispatch({ type: 'set', fields: { usage: delta ? { delta } : { unknown: true } } });
  };
  try {
    const before = await readUsage(o.projectId);
    if (!runs.alive) return;
    try {
      const result = await aiApi.aiReviewFacts({ scope: o.scope.argument }, id);
      // Stopped meanwhile: the reply is dropped.
      if (runs.review !== id) return;
      await measure(before);
      if (!runs.alive) return;
      runs.seq++;
      dispatch({ type: 'reviewed', report: remembered(result.report), ai: result.ai, scope: o.scope.key, version: version() });
    } catch (e) {
      if (!runs.alive || runs.review !== id || errorCode(e) === 'CANCELLED') return;
      if (handleProviderNotConfigured(e, o.navigate)) return;
      dispatch({ type: 'review-failed', error: reviewFailedText(errorText(e)) });
      await measure(before);
    }
  } finally {
    // A stopped review has ended already; a newer one may be running.
    if (runs.review === id) {
      runs.review = null;
      if (runs.alive) dispatch({ type: 'review-done' });
    }
  }
}

/** "停止", or the panel going away: the review's request ends and a reply on its way is dropped. */
export function stopReview(runs: FactRuns, dispatch: Dispatch | null): void {
  const id = runs.review;
  if (!id) return;
  runs.review = null;
  cancelAiRequest(id);
  dispatch?.({ type: 'review-done' });
}
