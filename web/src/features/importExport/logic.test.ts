import { describe, expect, it } from 'vitest';
import {
  batchImportReducer,
  initialBatchImport,
  initialNovelImport,
  novelImportReducer,
  batchItems,
  batchMessage,
  customFor,
  exportOptionsFor,
  failedLine,
  fileNameOf,
  packageWarningText,
  pickExportWork,
  rowsFromUnits,
  splitStatus,
  titleFromFileName,
  worksWithoutBible,
  type BatchCreated,
} from './logic';

describe('file names', () => {
  it.each([
    ['/home/a/长夜.MD', '长夜.MD', '长夜'],
    ['C:\\书\\夜.txt', '夜.txt', '夜'],
    ['/home/a/夜.txt.bak', '夜.txt.bak', '夜.txt.bak'],
    ['/home/a/', '导入作品', '导入作品'],
  ])('%s', (path, name, title) => {
    expect(fileNameOf(path)).toBe(name);
    expect(titleFromFileName(name)).toBe(title);
  });
});

describe('customFor', () => {
  it('sends the pattern only with regex and a pattern', () => {
    expect(customFor('regex', '^卷')).toBe('^卷');
    expect(customFor('regex', '')).toBeUndefined();
    expect(customFor('regex', '  ')).toBeUndefined();
    expect(customFor('chapter', '^卷')).toBeUndefined();
  });
});

it.each([
  [[12000, 3456], '✓ a.txt · 识别到 2 章 · 1.5 万字'],
  [[100, 47], '✓ a.txt · 识别到 2 章 · 147 字'],
  [[9999], '✓ a.txt · 识别到 1 章 · 9999 字'],
])('splitStatus counts chapters and the characters %j, 万字 only from 10000 on', (counts, text) => {
  expect(splitStatus('a.txt', counts.map((word_count, i) => ({ title: String(i), word_count })))).toBe(text);
});

describe('batch rows', () => {
  const rows = rowsFromUnits([
    { source: '/a', suggested_title: '长夜', meta: { genre: '玄幻', summary: '简介' }, chapters: [{ title: '1' }], has_front_matter: true },
    { source: '/b', suggested_title: 'b', meta: null, chapters: [], has_front_matter: false, warning: '未能切分出章节' },
  ]);
  it('start their edit fields from the preview and send only rows with chapters', () => {
    expect(rows[0]).toMatchObject({ editTitle: '长夜', editGenre: '玄幻', editSummary: '简介' });
    expect(rows[1]).toMatchObject({ editGenre: '', editSummary: '' });
    rows[0].editTitle = ' 新名 ';
    expect(batchItems(rows)).toEqual([{ source: '/a', title: '新名', genre: '玄幻', summary: '简介' }]);
  });
});

describe('batch results', () => {
  const made = (id: number, characters: number): BatchCreated => ({
    source: `/${id}`, project_id: id, title: `t${id}`, chapters: 1, characters, worldbuilding: 0, timeline: 0,
  });
  it('the AI fill tries only works without any bible entry', () => {
    expect(worksWithoutBible([made(1, 2), made(2, 0)]).map((c) => c.project_id)).toEqual([2]);
  });
  it.each([
    [{ created: [made(1, 0)], failed: [] }, 0, '成功导入 1 部'],
    [{ created: [made(1, 0)], failed: [] }, 1, '成功导入 1 部 · AI 补设定 1 部'],
    [{ created: [], failed: [{ source: '/x', title: '', error: 'e' }] }, 0, '导入完成：成功 0 · 失败 1'],
  ])('%#', (result, tried, text) => expect(batchMessage(result, tried)).toBe(text));
  it('a failed line falls back to the source', () => {
    expect(failedLine({ source: '/x', title: '', error: '坏' })).toBe('/x：坏');
  });
});

it('zip sends no options', () => {
  const o = { normalize_titles: true };
  expect(exportOptionsFor('zip', o)).toBeUndefined();
  expect(exportOptionsFor('md', o)).toBe(o);
});

it('pickExportWork keeps the chosen, then the current, then the first work', () => {
  expect(pickExportWork([1, 2, 3], 2, 3)).toBe(2);
  expect(pickExportWork([1, 2, 3], 9, 3)).toBe(3);
  expect(pickExportWork([1, 2, 3], null, 9)).toBe(1);
  expect(pickExportWork([], null, null)).toBeNull();
});

it('package warnings show the first three and an ellipsis', () => {
  expect(packageWarningText(['a', 'b', 'c', 'd', 'e'])).toBe('导入时有 5 条提示：a；b；c…');
  expect(packageWarningText(['a'])).toBe('导入时有 1 条提示：a');
});

describe('card state', () => {
  it('a picked novel names the work after its file; a failed preview empties the chapters', () => {
    let s = novelImportReducer(initialNovelImport, { type: 'picked', path: '/书/长夜.TXT' });
    expect(s).toMatchObject({ fileName: '长夜.TXT', title: '长夜' });
    s = novelImportReducer(novelImportReducer(s, { type: 'previewed', chapters: [{ title: '第一章', word_count: 3 }] }), { type: 'set', fields: { previewing: true } });
    expect(novelImportReducer(s, { type: 'previewFailed', error: '读不了' })).toMatchObject({ previewing: false, chapters: [], failure: '读不了' });
  });

  it('a batch row takes its edits; another mode forgets the sources, the rows and the result', () => {
    const rows = rowsFromUnits([{ source: '/a.md', suggested_title: 'A', chapters: [{ title: '1' }], has_front_matter: false }]);
    let s = batchImportReducer({ ...initialBatchImport, paths: ['/a.md'], rows, result: { created: [], failed: [] } }, { type: 'edit', source: '/a.md', field: 'editTitle', value: '甲' });
    expect(s.rows[0].editTitle).toBe('甲');
    s = batchImportReducer(s, { type: 'mode', mode: 'folder' });
    expect(s).toMatchObject({ mode: 'folder', paths: [], rows: [], result: null });
  });
});
