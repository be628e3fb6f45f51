// The calls of "从商品生成脚本骨架" and their messages.
import { productApi } from '../../../api/commands';
import { errorCode, errorText } from '../../../api/errors';
import type { ProductDetail } from '../../../api/types';
import type { LatestRequest } from '../../../hooks/useLatestRequest';
import { feedback } from '../../../lib/feedback';
import type { ProductScriptProps } from '../../../slots/storyboard';
import { isProductChangedError, PRODUCT_CHANGED, scriptDoneText, selectionFingerprint } from '../logic';
import { scriptView, type ScriptEvent, type ScriptState } from './logic';

export interface ScriptRun {
  projectId: number;
  chapterId: number;
  productId: number | null;
  dispatch(e: ScriptEvent): void;
  latest: LatestRequest;
}

export function loadTemplates(dispatch: (e: ScriptEvent) => void): void {
  productApi.listScriptTemplates().then(
    (list) => dispatch({ type: 'templates', list: list ?? [] }),
    (e) => dispatch({ type: 'set', fields: { templatesError: errorText(e) } }),
  );
}

/** Reads the bound product; `keep` narrows the old selection instead of choosing every enabled point. */
export async function loadProduct(run: ScriptRun, keep?: number[]): Promise<ProductDetail | null> {
  run.latest.drop();
  if (run.productId === null) {
    run.dispatch({ type: 'loaded', loaded: { kind: 'unbound' } });
    return null;
  }
  run.dispatch({ type: 'loading' });
  try {
    const detail = await productApi.getProduct(run.productId);
    run.dispatch({ type: 'loaded', loaded: { kind: 'loaded', detail }, keep });
    return detail;
  } catch (e) {
    run.dispatch({ type: 'loaded', loaded: errorCode(e) === 'NOT_FOUND' ? { kind: 'gone' } : { kind: 'error', text: errorText(e) } });
    return null;
  }
}

/** The product changed under the dialog: read again, keep what still can be kept, and say so. */
async function productChanged(run: ScriptRun, selected: number[]): Promise<void> {
  await loadProduct(run, selected);
  run.dispatch({ type: 'failed', error: PRODUCT_CHANGED });
}

function failed(run: ScriptRun, selected: number[], e: unknown): void {
  const text = errorText(e);
  if (isProductChangedError(errorCode(e), text)) return void productChanged(run, selected);
  run.dispatch({ type: 'failed', error: text });
  feedback().message.error(text, 6);
}

export function runPreview(run: ScriptRun, s: ScriptState): void {
  const { detail, total } = scriptView(s);
  if (!detail || !s.template || s.selected.length === 0) return;
  const fingerprint = selectionFingerprint(detail.product.id, detail.points, s.selected);
  run.dispatch({ type: 'previewing' });
  run.latest(
    productApi.previewProductScript(run.projectId, run.chapterId, s.template, s.selected),
    (data) => {
      // Another count than the ticked points promise: the product changed meanwhile.
      if (data.shots.length !== total) return void productChanged(run, s.selected);
      run.dispatch({ type: 'previewed', data, fingerprint });
    },
    (e) => failed(run, s.selected, e),
  );
}

/** Generates what the preview showed, after the replacement is confirmed when it replaces shots. */
export function generate(
  run: ScriptRun,
  s: ScriptState,
  busy: { current: boolean },
  host: Pick<ProductScriptProps, 'onGenerated' | 'onClose' | 'confirmReplace'>,
): void {
  const { preview, template } = s;
  const productId = run.productId;
  if (busy.current || !preview || !template || productId === null) return;
  const { replacing, existingShots } = scriptView(s);
  const go = async () => {
    if (busy.current) return;
    busy.current = true;
    run.dispatch({ type: 'set', fields: { generating: true } });
    try {
      // The points may have changed since the preview: generate only from what was shown.
      let fresh: ProductDetail;
      try {
        fresh = await productApi.getProduct(productId);
      } catch (e) {
        if (errorCode(e) === 'NOT_FOUND') await productChanged(run, s.selected);
        else failed(run, s.selected, e);
        return;
      }
      if (selectionFingerprint(fresh.product.id, fresh.points, s.selected) !== preview.fingerprint) return await productChanged(run, s.selected);
      const result = await productApi.generateProductScript(run.projectId, run.chapterId, template, s.selected, replacing);
      feedback().message.success(scriptDoneText(result), 8);
      host.onGenerated();
      host.onClose();
    } catch (e) {
      failed(run, s.selected, e);
    } finally {
      busy.current = false;
      run.dispatch({ type: 'set', fields: { generating: false } });
    }
  };
  if (!replacing) return void go();
  void host.confirmReplace({
    chapterId: run.chapterId,
    fallbackCount: existingShots,
    title: '替换本章分镜',
    okText: '确认替换',
    tail: `并生成 ${preview.data.shots.length} 个骨架分镜`,
    onOk: go,
  });
}

export async function copyDraft(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    feedback().message.success('口播稿草稿已复制');
  } catch {
    feedback().message.error('复制失败，请在文本框里手动选中复制');
  }
}
