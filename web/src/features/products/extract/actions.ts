// The calls of "AI 提炼卖点" and their messages. One extraction runs in the
// whole page: starting one stops the one before, even when its dialog has gone.
import { aiApi, cancelAiRequest, newRequestId, productApi } from '../../../api/commands';
import { errorText, handleProviderNotConfigured, isCancelled, type Navigate } from '../../../api/errors';
import { feedback } from '../../../lib/feedback';
import { writeReport, type DraftRow } from '../logic';
import { extractFailedText, type ExtractEvent } from './logic';

let liveRequest: string | null = null;

export const CLOSED_WHILE_RUNNING = '已关闭并取消提炼，不会再发新的请求。已发出的请求仍会计入用量（估算），返回的结果会被丢弃';

/** One dialog's run: its request id, and whether the dialog still stands. */
export interface ExtractRun {
  id: string | null;
  alive: boolean;
}

/** Ends the run's request at the back end (its transfer is dropped); true when one was running. */
export function stopExtraction(run: ExtractRun): boolean {
  const id = run.id;
  if (!id) return false;
  cancelAiRequest(id);
  if (liveRequest === id) liveRequest = null;
  run.id = null;
  return true;
}

export async function runExtraction(
  run: ExtractRun,
  request: { productId: number; source: string },
  dispatch: (e: ExtractEvent) => void,
  navigate: Navigate,
): Promise<void> {
  if (liveRequest) cancelAiRequest(liveRequest);
  const id = newRequestId();
  liveRequest = id;
  run.id = id;
  dispatch({ type: 'started' });
  const mine = () => run.alive && run.id === id;
  try {
    const r = await aiApi.aiExtractProductPoints({ product_id: request.productId, source_text: request.source }, id);
    if (mine()) dispatch({ type: 'extracted', result: r });
  } catch (e) {
    if (!mine()) return;
    if (isCancelled(e) || handleProviderNotConfigured(e, navigate)) dispatch({ type: 'ended' });
    else dispatch({ type: 'failed', error: extractFailedText(errorText(e)) });
  } finally {
    if (liveRequest === id) liveRequest = null;
    if (run.id === id) run.id = null;
  }
}

/** Writes the ticked rows in order; each failure stays on its row. */
export async function writeDrafts(
  productId: number,
  rows: readonly DraftRow[],
  onAdded: () => Promise<unknown>,
): Promise<{ done: Set<number>; errors: Map<number, string> }> {
  const done = new Set<number>();
  const errors = new Map<number, string>();
  for (const r of rows) {
    if (!r.checked) continue;
    const text = r.text.trim();
    if (!text) {
      errors.set(r.key, '卖点内容不能为空');
      continue;
    }
    try {
      await productApi.addProductPoint(productId, { text, evidence: r.evidence, kind: r.kind, enabled: true });
      done.add(r.key);
    } catch (e) {
      errors.set(r.key, errorText(e));
    }
  }
  if (done.size > 0) await onAdded().catch(() => {});
  return { done, errors };
}

export function reportWritten(done: number, failed: number): void {
  if (failed === 0) feedback().message.success(writeReport(done, 0));
  else feedback().message.warning(writeReport(done, failed));
}
