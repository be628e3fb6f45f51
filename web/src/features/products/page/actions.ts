// The products page's calls and their messages.
import { aiApi, productApi, projectApi } from '../../../api/commands';
import { errorCode, errorText } from '../../../api/errors';
import { feedback } from '../../../lib/feedback';
import { features } from '../../../lib/features';
import type { NormalizedProduct } from '../logic';
import { useProductStore } from '../store';
import type { PageEvent } from './logic';

type Dispatch = (e: PageEvent) => void;

/** The list read again, then `id` (a new product) selected; null selects none. */
export function listAndSelect(id: number | null): void {
  void useProductStore
    .getState()
    .refreshList()
    .then(() => {
      if (id !== null) useProductStore.getState().select(id);
    });
}

/** The dubbing voices the card offers; none when they cannot be read. */
export function loadVoices(dispatch: Dispatch): void {
  if (!features.voices) return;
  aiApi.listTtsVoices().then(
    (v) => dispatch({ type: 'set', fields: { voices: v ?? [] } }),
    () => dispatch({ type: 'set', fields: { voices: [] } }),
  );
}

/**
 * Reads a product's detail; of several reads only the newest (`seq`) lands.
 * `silent` keeps the shown detail while it is read again.
 */
export async function loadDetail(seq: { current: number }, id: number | null, dispatch: Dispatch, silent = false): Promise<void> {
  const mine = ++seq.current;
  if (id === null) {
    dispatch({ type: 'set', fields: { detail: null } });
    dispatch({ type: 'detail-done' });
    return;
  }
  if (!silent) dispatch({ type: 'detail-loading' });
  try {
    const d = await productApi.getProduct(id);
    if (mine === seq.current) dispatch({ type: 'set', fields: { detail: d } });
  } catch (e) {
    if (mine !== seq.current) return;
    if (errorCode(e) === 'NOT_FOUND') {
      feedback().message.warning('这个商品已被删除');
      dispatch({ type: 'gone' });
      useProductStore.getState().select(null);
      void useProductStore.getState().refreshList();
    } else {
      feedback().message.error(errorText(e));
    }
  } finally {
    if (mine === seq.current) dispatch({ type: 'detail-done' });
  }
}

/** Stores the card's changed fields (the name always goes along); false when that failed. */
export async function saveProduct(id: number, changes: Partial<NormalizedProduct>): Promise<boolean> {
  try {
    const name = changes.name ?? (await productApi.getProduct(id)).product.name;
    await productApi.updateProduct(id, { ...changes, name });
    feedback().message.success('商品信息已保存');
    return true;
  } catch (e) {
    feedback().message.error(errorText(e));
    return false;
  }
}

/** The titles of the works bound to the product; none when they cannot be read. */
export function boundWorkTitles(productId: number): Promise<string[]> {
  return projectApi.listProjects().then(
    (works) => works.filter((w) => w.product_id === productId).map((w) => w.title),
    () => [] as string[],
  );
}

/** Deletes the product; a failure is shown and thrown, so that the question stays open. */
export async function deleteProduct(id: number): Promise<void> {
  try {
    await productApi.deleteProduct(id);
  } catch (e) {
    feedback().message.error(errorText(e));
    throw e;
  }
  feedback().message.success('商品已删除');
  useProductStore.getState().select(null);
  void useProductStore.getState().refreshList();
}
