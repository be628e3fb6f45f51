// The state of "导入商品（CSV）": the source (a file or pasted text), its
// preview and the import. A changed source drops the preview, so what is
// imported is always what was shown.
import type { ProductCsvPreview } from '../../../api/types';
import { withFields, type SetFields } from '../../../lib/fields';

export type CsvMode = 'file' | 'text';

export interface CsvState {
  mode: CsvMode;
  filePath: string | null;
  text: string;
  preview: ProductCsvPreview | null;
  error: string | null;
  notice: string | null;
  previewing: boolean;
  importing: boolean;
}

export const CSV_START: CsvState = { mode: 'file', filePath: null, text: '', preview: null, error: null, notice: null, previewing: false, importing: false };

export const TEXT_CHANGED = '文本已修改，之前的预览已作废，请重新点击「解析预览」';

type CsvChange =
  | { type: 'mode'; mode: CsvMode }
  | { type: 'text'; text: string }
  | { type: 'previewing' }
  | { type: 'preview-done' }
  | { type: 'importing'; on: boolean };

export type CsvEvent = CsvChange | SetFields<CsvState>;

const forgotten = (s: CsvState): CsvState => ({ ...s, preview: null, error: null, notice: null, previewing: false });

export const csvReducer = withFields(function csvReducer(s: CsvState, e: CsvChange): CsvState {
  switch (e.type) {
    case 'mode':
      return { ...forgotten(s), mode: e.mode };
    case 'text': {
      const had = s.preview !== null || s.previewing;
      return had ? { ...forgotten(s), text: e.text, notice: TEXT_CHANGED } : { ...s, text: e.text };
    }
    case 'previewing':
      return { ...s, previewing: true, error: null, notice: null, preview: null };
    case 'preview-done':
      return { ...s, previewing: false };
    case 'importing':
      return { ...s, importing: e.on, error: e.on ? null : s.error };
  }
});
