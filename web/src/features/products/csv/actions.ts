// The calls of "导入商品（CSV）" and their messages.
import { productApi } from '../../../api/commands';
import { errorText } from '../../../api/errors';
import { platform } from '../../../api/platform';
import type { ProductCsvRequest, ProductDraft } from '../../../api/records';
import { feedback } from '../../../lib/feedback';
import { importDoneText } from '../logic';
import { useProductStore } from '../store';
import type { CsvEvent } from './logic';

type Dispatch = (e: CsvEvent) => void;

/** Parses the source; of several previews only the newest (`seq`) lands. */
export async function previewCsv(seq: { current: number }, request: ProductCsvRequest, dispatch: Dispatch): Promise<void> {
  const mine = ++seq.current;
  dispatch({ type: 'previewing' });
  // The same-name marks compare with the library as it is now.
  void useProductStore.getState().refreshList();
  try {
    const p = await productApi.previewProductsCsv(request);
    if (mine === seq.current) dispatch({ type: 'set', fields: { preview: p } });
  } catch (e) {
    if (mine === seq.current) dispatch({ type: 'set', fields: { error: errorText(e) } });
  } finally {
    if (mine === seq.current) dispatch({ type: 'preview-done' });
  }
}

/** The table file the writer picks; null when none (a failed dialog is said). */
export async function pickCsvFile(dispatch: Dispatch): Promise<string | null> {
  let picked: string | string[] | null;
  try {
    picked = await platform.openDialog({ filters: [{ name: '商品表格（CSV / TSV / TXT）', extensions: ['csv', 'tsv', 'txt'] }], multiple: false });
  } catch (e) {
    dispatch({ type: 'set', fields: { error: `打开文件选择框失败：${errorText(e)}` } });
    return null;
  }
  const path = Array.isArray(picked) ? (picked[0] ?? null) : picked;
  if (path) dispatch({ type: 'set', fields: { filePath: path } });
  return path || null;
}

/** Imports the previewed products; the first new product's id, or undefined after a failure (shown). */
export async function importCsv(products: ProductDraft[], sameNames: number, dispatch: Dispatch): Promise<number | null | undefined> {
  dispatch({ type: 'importing', on: true });
  try {
    const r = await productApi.importProducts(products);
    feedback().message.success(importDoneText(r, sameNames));
    return r.product_ids[0] ?? null;
  } catch (e) {
    dispatch({ type: 'set', fields: { error: errorText(e) } });
    return undefined;
  } finally {
    dispatch({ type: 'importing', on: false });
  }
}
