// The run of "AI 改写这一句": the hit checked for freshness, then its
// sentence sent; 停止 and a block that goes away end the request.
import { cancelAiRequest, newRequestId } from '../../../api/commands';
import { errorCode, errorText, handleProviderNotConfigured, isCancelled, type Navigate } from '../../../api/errors';
import type { ComplianceFinding } from '../../../api/types';
import { feedback } from '../../../lib/feedback';
import { findingFresh, suggestRewrite } from '../actions';
import { LOST_NOTICE, STALE_TEXT } from '../logic';
import { forgetPress, rewriteEnded, rewriteStarted } from '../store';
import { rewriteFailedText, type RewriteEvent } from './logic';

/** One block's run: its request id, whether one runs, how it ends, and whether the block stands. */
export interface RewriteRun {
  id: string | null;
  busy: boolean;
  end: (() => void) | null;
  alive: boolean;
}

export const newRewriteRun = (): RewriteRun => ({ id: null, busy: false, end: null, alive: true });

export async function runRewrite(run: RewriteRun, finding: ComplianceFinding, projectId: number, dispatch: (e: RewriteEvent) => void, navigate: Navigate): Promise<void> {
  if (run.busy) return;
  run.busy = true;
  rewriteStarted();
  dispatch({ type: 'started' });
  const id = newRequestId();
  run.id = id;
  // Ends this run once, whether it finishes or is stopped first.
  let ended = false;
  const end = () => {
    if (ended) return;
    ended = true;
    run.busy = false;
    rewriteEnded();
    if (run.alive) dispatch({ type: 'ended' });
  };
  run.end = end;
  const mine = () => run.alive && run.id === id;
  try {
    let fresh: boolean;
    try {
      fresh = await findingFresh(finding);
    } catch (e) {
      if (mine()) dispatch({ type: 'set', fields: { error: errorText(e) } });
      return;
    }
    if (!fresh) {
      if (run.alive && run.id !== id) return; // stopped
      if (run.alive) dispatch({ type: 'set', fields: { error: STALE_TEXT } });
      else {
        forgetPress();
        feedback().message.warning(LOST_NOTICE);
      }
      return;
    }
    if (!mine()) return;
    forgetPress();
    try {
      const r = await suggestRewrite(projectId, finding, id);
      if (mine()) dispatch({ type: 'suggested', result: r });
    } catch (e) {
      if (!mine() || isCancelled(e) || handleProviderNotConfigured(e, navigate)) return;
      const stale = errorCode(e) === 'INVALID_INPUT' && errorText(e).includes('命中词已不在原处');
      dispatch({ type: 'set', fields: { error: stale ? STALE_TEXT : rewriteFailedText(errorText(e)) } });
    }
  } finally {
    end();
  }
}

/**
 * "停止": cancels the rewrite and ends it at once; the back end drops the
 * request's transfer, and a reply already on its way is dropped.
 */
export function stopRewrite(run: RewriteRun): void {
  const id = run.id;
  if (!run.busy || !id) return;
  run.id = null;
  cancelAiRequest(id);
  run.end?.();
}

/** The block went away: a running request ends. */
export function leaveRewrite(run: RewriteRun): void {
  run.alive = false;
  if (run.busy && run.id) cancelAiRequest(run.id);
}
