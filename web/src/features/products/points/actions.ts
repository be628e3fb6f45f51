// The selling points' calls and their messages.
import { productApi } from '../../../api/commands';
import { errorText, reportFailure } from '../../../api/errors';
import type { ProductPoint } from '../../../api/records';
import type { BatchAddPointsResult } from '../../../api/types';
import { feedback } from '../../../lib/feedback';
import type { PointValues } from './logic';

/** Runs `call`, then reads the product again; a failure is shown. */
async function thenReload(call: () => Promise<unknown>, reload: () => Promise<unknown>, done?: string): Promise<void> {
  try {
    await call();
    if (done) feedback().message.success(done);
    await reload();
  } catch (e) {
    feedback().message.error(errorText(e));
  }
}

export const setPointEnabled = (p: ProductPoint, enabled: boolean, reload: () => Promise<unknown>) =>
  thenReload(() => productApi.updateProductPoint(p.id, { text: p.text, evidence: p.evidence ?? '', kind: p.kind || 'feature', enabled }), reload);

export const deletePoint = (p: ProductPoint, reload: () => Promise<unknown>) => thenReload(() => productApi.deleteProductPoint(p.id), reload, '卖点已删除');

/** Stores the new order; false when that failed (said, and the product read again). */
export async function reorderPoints(productId: number, ids: number[], reload: () => Promise<unknown>): Promise<boolean> {
  try {
    await productApi.reorderProductPoints(productId, ids);
    await reload();
    return true;
  } catch (e) {
    feedback().message.error(`排序失败，已还原：${errorText(e)}`);
    await reload().catch(() => {});
    return false;
  }
}

/** Adds a point or stores an edited one; `settle` runs however it ends. */
export function savePoint(productId: number, point: ProductPoint | null, v: PointValues, onSaved: () => void, settle: () => void): Promise<void> {
  const input = { text: v.text.trim(), evidence: (v.evidence ?? '').trim(), kind: v.kind, enabled: v.enabled };
  return reportFailure(
    feedback().message,
    async () => {
      if (point) await productApi.updateProductPoint(point.id, input);
      else await productApi.addProductPoint(productId, input);
      feedback().message.success(point ? '卖点已保存' : '卖点已添加');
      onSaved();
    },
    settle,
  );
}

/** The back end splits, cleans and checks the pasted lines; the answer or the error text. */
export async function batchAddPoints(productId: number, text: string): Promise<{ result: BatchAddPointsResult } | { error: string }> {
  try {
    return { result: await productApi.batchAddProductPoints(productId, text) };
  } catch (e) {
    return { error: errorText(e) };
  }
}
