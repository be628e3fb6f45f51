import { describe, expect, it } from 'vitest';
import type { SetFields } from '../../../lib/fields';
import {
  asPreview,
  deleteRows,
  detectedFormatTag,
  editRow,
  fileWarnings,
  ideaShotHint,
  importReducer,
  initialImportState,
  parseBlocker,
  requestOf,
  type ImportAction,
  type ImportState,
  largeChapterNotice,
  pasteStats,
  previewRows,
  retryFormats,
  rowWarnings,
  splitCharacters,
  summaryLine,
  warningsAreMild,
} from './logic';

describe('paste limit', () => {
  it('accepts exactly 2 MiB of UTF-8 and refuses one byte more', () => {
    const exact = 'a'.repeat(2 * 1024 * 1024);
    expect(pasteStats(exact).tooLarge).toBe(false);
    expect(pasteStats(exact).line).toBe('2,097,152 字 · 2048.0 KB / 2048 KB');
    const over = pasteStats(`${exact}b`);
    expect(over.tooLarge).toBe(true);
    expect(over.line.endsWith('（超过 2MB 上限，请删减或改用「选择文件」）')).toBe(true);
  });
  it('counts UTF-16 units as characters and UTF-8 bytes as size', () => {
    expect(pasteStats('分镜表').line).toBe('3 字 · 0.0 KB / 2048 KB');
    expect(pasteStats('字'.repeat(1000)).line).toBe('1,000 字 · 2.9 KB / 2048 KB');
  });
});

describe('preview rows', () => {
  const preview = asPreview({
    format: 'table',
    table_kind: 'delimited',
    total_rows: 4,
    skipped_empty_rows: 1,
    shots: [{ scene: '街口', characters: ['阿明'] }, { scene: '' }, { scene: '屋内' }],
    warnings: [
      { message: '第 2 行是空镜头' },
      { message: '第 2 行是空镜头', shot_index: 1 },
      { message: '第 3 行缺少画面', shot_index: 2 },
      { message: '源数据超过单次上限' },
    ],
    truncated: true,
  });

  it('edits one field of one row and leaves the others and the source alone', () => {
    const rows = previewRows(preview);
    const edited = editRow(rows, rows[0].key, 'scene', '天台');
    expect(edited.map((r) => r.draft.scene)).toEqual(['天台', '', '屋内']);
    expect(rows[0].draft.scene).toBe('街口');
    expect(preview.shots[0].scene).toBe('街口');
    // An unchanged value is no edit: the dialog's "discard?" question depends on it.
    expect(editRow(edited, rows[0].key, 'scene', '天台')).toBe(edited);
    expect(editRow(rows, rows[1].key, 'action', '')).toBe(rows);
    expect(editRow(rows, rows[0].key, 'characters', ['阿明'])).toBe(rows);
  });

  it('keeps warning indexes with their drafts after deletions', () => {
    const rows = previewRows(preview);
    const left = deleteRows(rows, new Set([rows[0].key]));
    expect(left.map((r) => r.index)).toEqual([1, 2]);
    const byRow = rowWarnings(preview);
    expect(byRow.get(left[0].index)).toEqual(['第 2 行是空镜头']);
    expect(warningsAreMild(byRow.get(1)!)).toBe(true);
    expect(warningsAreMild(byRow.get(2)!)).toBe(false);
  });

  it('summarises the source and leaves the cut-off warning to the truncation notice', () => {
    expect(fileWarnings(preview)).toEqual(['第 2 行是空镜头']);
    expect(summaryLine(preview, rowWarnings(preview).size)).toBe('共 4 行 · 解析出 3 镜 · 跳过空行 1 · 2 条行警告');
    expect(detectedFormatTag(preview)).toBe('表格（CSV / TSV / 粘贴）');
    expect(detectedFormatTag({ format: 'blocks', table_kind: null })).toBe('分块文本');
  });

  it('splits character tags on every comma kind', () => {
    expect(splitCharacters(['阿明，小红、 老王 ', 'Ann,', '阿明'])).toEqual(['阿明', '小红', '老王', 'Ann']);
  });
});

describe('hints', () => {
  it.each([
    [30, '约 8 个镜头'],
    [15, '约 4 个镜头'],
    [4, '约 3 个镜头'],
    [0, '镜头数按内容自动决定'],
  ])('%d s: %s', (secs, text) => expect(ideaShotHint(secs)).toBe(text));

  it('warns past 300 shots counting what stays', () => {
    expect(largeChapterNotice(250, 60, false)).toBe('该章将有 310 个分镜。列表视图在大章下会明显变慢，建议使用 Studio 视图');
    expect(largeChapterNotice(250, 60, true)).toBeNull();
  });

  it('offers the other formats after a failed parse', () => {
    expect(retryFormats('table')).toEqual(['prompts', 'blocks', 'json']);
    expect(retryFormats('auto')).toEqual(['prompts', 'blocks', 'table', 'json']);
  });
});

describe('import dialog state', () => {
  const run = (actions: (ImportAction | SetFields<ImportState>)[], from: ImportState = initialImportState) => actions.reduce(importReducer, from);
  const preview = asPreview({ format: 'table', total_rows: 2, shots: [{ scene: '街口' }, { scene: '店内' }], sheet: 'S1', mapping: [{ header: '场景', field: 'scene' }] });

  it('a parse shows the preview; edits mark it dirty only when they change a field; a new source forgets it', () => {
    const parsed = run([{ type: 'text', text: '场景\n街口' }, { type: 'set', fields: { parsing: true } }, { type: 'parsed', preview }]);
    expect(parsed).toMatchObject({ step: 1, parsing: false, sheet: 'S1', dirty: false, error: null });
    expect(parsed.rows.map((r) => r.draft.scene)).toEqual(['街口', '店内']);
    const key = parsed.rows[0].key;
    expect(run([{ type: 'edit', key, field: 'scene', value: '街口' }], parsed)).toBe(parsed);
    const edited = run([{ type: 'set', fields: { selected: [key, parsed.rows[1].key] } }, { type: 'edit', key, field: 'scene', value: '北门' }, { type: 'remove', keys: [key] }], parsed);
    expect(edited).toMatchObject({ dirty: true, selected: [parsed.rows[1].key] });
    expect(edited.rows.map((r) => r.draft.scene)).toEqual(['店内']);
    for (const next of [run([{ type: 'tab', tab: 'file' }], edited), run([{ type: 'file', path: '/tmp/a.csv' }], edited)])
      expect(next).toMatchObject({ preview: null, rows: [], dirty: false, sheet: null, columnMap: null, mappingOpen: null });
    expect(run([{ type: 'set', fields: { parsing: true } }, { type: 'failed', error: '坏了' }], parsed)).toMatchObject({ parsing: false, error: '坏了', step: 1 });
  });

  it('a parse request takes the given options over the state, a null mapping included', () => {
    const s = run([{ type: 'text', text: 'a' }, { type: 'set', fields: { format: 'table', columnMap: [{ header: 'x', field: 'scene' }], sheet: 'S1' } }]);
    expect(requestOf(s)).toMatchObject({ format: 'table', text: 'a', file_path: null, sheet: 'S1', column_map: [{ header: 'x', field: 'scene' }] });
    expect(requestOf(s, { columnMap: null, split: 'paragraph' })).toMatchObject({ column_map: null, prompts_split: 'paragraph', sheet: 'S1' });
    expect(requestOf(run([{ type: 'tab', tab: 'file' }, { type: 'file', path: '/p.csv' }], s))).toMatchObject({ text: null, file_path: '/p.csv' });
  });

  it.each([
    [{ tab: 'paste', text: '  ', filePath: null }, '请先粘贴要导入的内容'],
    [{ tab: 'paste', text: 'x'.repeat(2 * 1024 * 1024 + 1), filePath: null }, '粘贴内容超过 2MB，请删减，或改用「选择文件」'],
    [{ tab: 'file', text: 'a', filePath: null }, '请先选择文件'],
    [{ tab: 'file', text: '', filePath: '/a.csv' }, null],
  ] as const)('parse blocker %#', (s, want) => expect(parseBlocker(s)).toBe(want));
});
