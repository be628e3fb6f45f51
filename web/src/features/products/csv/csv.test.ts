import { describe, expect, it } from 'vitest';
import type { ProductCsvPreview } from '../../../api/types';
import { CSV_START, csvReducer, TEXT_CHANGED, type CsvEvent, type CsvState } from './logic';

const preview = { products: [{ name: '洗面奶' }], warnings: [] } as unknown as ProductCsvPreview;
const run = (events: CsvEvent[], from: CsvState = CSV_START) => events.reduce(csvReducer, from);

describe('the CSV import dialog', () => {
  it('drops a preview once its source changes, and says so for edited text', () => {
    const shown = run([{ type: 'mode', mode: 'text' }, { type: 'text', text: 'a' }, { type: 'previewing' }, { type: 'set', fields: { preview } }, { type: 'preview-done' }]);
    expect(shown.preview).toBe(preview);
    expect(run([{ type: 'text', text: 'ab' }], shown)).toMatchObject({ preview: null, notice: TEXT_CHANGED, text: 'ab' });
    expect(run([{ type: 'mode', mode: 'file' }], shown)).toMatchObject({ preview: null, notice: null, mode: 'file' });
    // Typing before any preview says nothing.
    expect(run([{ type: 'text', text: 'x' }]).notice).toBeNull();
  });

  it('clears the last error when an import starts and keeps a new one after it', () => {
    const failed = run([{ type: 'set', fields: { error: '旧' } }, { type: 'importing', on: true }]);
    expect(failed.error).toBeNull();
    expect(run([{ type: 'set', fields: { error: '新' } }, { type: 'importing', on: false }], failed)).toMatchObject({ error: '新', importing: false });
  });
});
