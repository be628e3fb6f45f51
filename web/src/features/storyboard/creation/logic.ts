// The import dialog's rules that need no screen: the paste limit, the
// preview's rows and their edits, the texts of the detected format, the
// warnings split by level, and the shot-count hint of the idea box.
import type { ColumnMapEntry, ImportParseRequest } from '../../../api/records';
import type { ShotDraft } from '../../../api/types';
import { withFields } from '../../../lib/fields';

export type ImportFormat = NonNullable<ImportParseRequest['format']>;
export type PromptsSplit = 'line' | 'paragraph';

export const PASTE_LIMIT_BYTES = 2 * 1024 * 1024;
/** The most shots one import takes; the back end cuts the rest. */
export const IMPORT_SHOT_LIMIT = 1000;
/** From this many shots on the list layout slows down noticeably. */
export const LARGE_CHAPTER_SHOTS = 300;

export const FILE_EXTENSIONS = ['csv', 'tsv', 'txt', 'xlsx', 'json', 'md'] as const;

export const FORMAT_CHOICES: ReadonlyArray<{ value: ImportFormat; label: string; hint: string }> = [
  { value: 'auto', label: '自动识别', hint: '按内容判断是 JSON / 表格 / 分块文本 / 提示词清单' },
  { value: 'json', label: 'JSON', hint: 'ShotDraft 数组，与本软件导出的 JSON 同构' },
  { value: 'table', label: '表格', hint: 'CSV / TSV / Excel / Markdown 表格，首行为表头，可手动调整列映射' },
  { value: 'blocks', label: '分块文本', hint: '空行分隔一镜，每镜用「键：值」行写字段' },
  { value: 'prompts', label: '提示词清单', hint: '每行（或每段）一条，成为一镜的画面提示词' },
];

export function formatLabel(f: ImportFormat): string {
  return FORMAT_CHOICES.find((c) => c.value === f)?.label ?? f;
}

/** The other formats a failed parse offers to retry with, in this order. */
export function retryFormats(current: ImportFormat): ImportFormat[] {
  return (['prompts', 'blocks', 'table', 'json'] as const).filter((f) => f !== current);
}

const encoder = new TextEncoder();

export function utf8Length(text: string): number {
  return encoder.encode(text).length;
}

/** "{characters} 字 · {size} KB / 2048 KB" and whether the paste is over the limit. */
export function pasteStats(text: string): { line: string; tooLarge: boolean; bytes: number } {
  const bytes = utf8Length(text);
  const tooLarge = bytes > PASTE_LIMIT_BYTES;
  let line = `${text.length.toLocaleString('en-US')} 字 · ${(bytes / 1024).toFixed(1)} KB / 2048 KB`;
  if (tooLarge) line += '（超过 2MB 上限，请删减或改用「选择文件」）';
  return { line, tooLarge, bytes };
}

export interface ImportWarning {
  message: string;
  shot_index?: number | null;
}

export interface ImportPreview {
  format: Exclude<ImportFormat, 'auto'>;
  table_kind?: 'markdown' | 'xlsx' | 'delimited' | null;
  encoding?: string | null;
  total_rows: number;
  shots: ShotDraft[];
  skipped_empty_rows: number;
  sheets: string[];
  hidden_sheets: string[];
  sheet?: string | null;
  mapping: ColumnMapEntry[];
  warnings: ImportWarning[];
  truncated: boolean;
}

/** Fills what an answer may leave out, so the dialog never meets a missing list. */
export function asPreview(v: unknown): ImportPreview {
  const o = (v && typeof v === 'object' ? v : {}) as Partial<ImportPreview>;
  const list = <T,>(x: T[] | undefined | null): T[] => (Array.isArray(x) ? x : []);
  return {
    format: (o.format ?? 'table') as ImportPreview['format'],
    table_kind: o.table_kind ?? null,
    encoding: o.encoding ?? null,
    total_rows: typeof o.total_rows === 'number' ? o.total_rows : 0,
    shots: list(o.shots),
    skipped_empty_rows: typeof o.skipped_empty_rows === 'number' ? o.skipped_empty_rows : 0,
    sheets: list(o.sheets),
    hidden_sheets: list(o.hidden_sheets),
    sheet: o.sheet ?? null,
    mapping: list(o.mapping),
    warnings: list(o.warnings),
    truncated: !!o.truncated,
  };
}

export function detectedFormatTag(p: Pick<ImportPreview, 'format' | 'table_kind'>): string {
  if (p.format === 'table') {
    if (p.table_kind === 'markdown') return '表格（Markdown）';
    if (p.table_kind === 'xlsx') return '表格（Excel）';
    if (p.table_kind === 'delimited') return '表格（CSV / TSV / 粘贴）';
    return '表格';
  }
  return p.format === 'json' ? 'JSON' : p.format === 'blocks' ? '分块文本' : '提示词清单';
}

/** Row warnings by the draft they concern. */
export function rowWarnings(p: ImportPreview): Map<number, string[]> {
  const out = new Map<number, string[]>();
  for (const w of p.warnings) {
    if (typeof w.shot_index !== 'number') continue;
    const l = out.get(w.shot_index) ?? [];
    l.push(w.message);
    out.set(w.shot_index, l);
  }
  return out;
}

/** Warnings about the whole source; the cut-off one is left out when the truncation notice says it already. */
export function fileWarnings(p: ImportPreview): string[] {
  return p.warnings
    .filter((w) => typeof w.shot_index !== 'number')
    .map((w) => w.message)
    .filter((m) => !(p.truncated && m.includes('单次上限')));
}

/** A row whose every warning is about an empty shot is only hinted at, not flagged. */
export function warningsAreMild(messages: readonly string[]): boolean {
  return messages.length > 0 && messages.every((m) => m.includes('空镜头'));
}

export function summaryLine(p: ImportPreview, rowsWithWarnings: number): string {
  let s = `共 ${p.total_rows} 行 · 解析出 ${p.shots.length} 镜`;
  if (p.skipped_empty_rows > 0) s += ` · 跳过空行 ${p.skipped_empty_rows}`;
  if (rowsWithWarnings > 0) s += ` · ${rowsWithWarnings} 条行警告`;
  return s;
}

export interface PreviewRow {
  key: string;
  /** The draft's place in the preview, which row warnings refer to. */
  index: number;
  draft: ShotDraft;
}

let rowSeq = 0;

export function previewRows(p: ImportPreview): PreviewRow[] {
  return p.shots.map((draft, index) => ({ key: `r${++rowSeq}`, index, draft: { ...draft } }));
}

/** The rows with one field of one row replaced; the same array when nothing changed. */
export function editRow<K extends keyof ShotDraft>(rows: PreviewRow[], key: string, field: K, value: ShotDraft[K]): PreviewRow[] {
  const i = rows.findIndex((r) => r.key === key);
  if (i < 0) return rows;
  const old = rows[i].draft[field];
  if (JSON.stringify(old ?? (field === 'characters' ? [] : '')) === JSON.stringify(value)) return rows;
  const next = rows.slice();
  next[i] = { ...rows[i], draft: { ...rows[i].draft, [field]: value } };
  return next;
}

export function deleteRows(rows: PreviewRow[], keys: ReadonlySet<string>): PreviewRow[] {
  return keys.size ? rows.filter((r) => !keys.has(r.key)) : rows;
}

/** Character names typed into the tag field: split on commas and 、, trimmed, empties dropped. */
export function splitCharacters(values: readonly string[]): string[] {
  const out: string[] = [];
  for (const v of values) for (const part of v.split(/[,，、]/)) if (part.trim()) out.push(part.trim());
  return [...new Set(out)];
}

/** The shot count hint of the idea box: at least 3, else a shot per 4 seconds. */
export function ideaShotHint(seconds: number): string {
  return seconds > 0 ? `约 ${Math.max(3, Math.round(seconds / 4))} 个镜头` : '镜头数按内容自动决定';
}

/** The shots a chapter would hold after the import; the notice past the large-chapter mark, else null. */
export function largeChapterNotice(existing: number, imported: number, replace: boolean): string | null {
  const n = replace ? imported : existing + imported;
  return n > LARGE_CHAPTER_SHOTS ? `该章将有 ${n} 个分镜。列表视图在大章下会明显变慢，建议使用 Studio 视图` : null;
}

/** The whole request for one parse; `source` decides which of text and path is sent. */
export function parseRequest(o: {
  format: ImportFormat;
  source: { text: string } | { filePath: string };
  sheet: string | null;
  hasHeader: boolean;
  columnMap: ColumnMapEntry[] | null;
  split: PromptsSplit;
}): ImportParseRequest {
  return {
    format: o.format,
    text: 'text' in o.source ? o.source.text : null,
    file_path: 'filePath' in o.source ? o.source.filePath : null,
    sheet: o.sheet,
    has_header: o.hasHeader,
    column_map: o.columnMap,
    prompts_split: o.split,
  };
}

/** The last path component. */
export function baseName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

export type SourceTab = 'paste' | 'file';

/** Everything the import dialog shows, from the source to the save. */
export interface ImportState {
  step: 0 | 1;
  tab: SourceTab;
  text: string;
  filePath: string | null;
  format: ImportFormat;
  split: PromptsSplit;
  hasHeader: boolean;
  sheet: string | null;
  /** A hand-made column mapping, sent with every parse until the columns change. */
  columnMap: ColumnMapEntry[] | null;
  preview: ImportPreview | null;
  rows: PreviewRow[];
  selected: string[];
  /** The preview was edited by hand: closing asks first. */
  dirty: boolean;
  parsing: boolean;
  error: string | null;
  /** The column mapping panel as the user left it; null follows the preview. */
  mappingOpen: boolean | null;
  mode: 'append' | 'replace';
  saving: boolean;
}

/** The reading options a parse takes over the state's own. */
export type ReadOptions = Partial<Pick<ImportState, 'format' | 'split' | 'hasHeader' | 'sheet' | 'columnMap'>>;

export type ImportAction =
  | { type: 'tab'; tab: SourceTab }
  | { type: 'text'; text: string }
  | { type: 'file'; path: string }
  | { type: 'parsed'; preview: ImportPreview }
  | { type: 'failed'; error: string }
  | { type: 'edit'; key: string; field: keyof ShotDraft; value: unknown }
  | { type: 'remove'; keys: string[] };

export const initialImportState: ImportState = {
  step: 0,
  tab: 'paste',
  text: '',
  filePath: null,
  format: 'auto',
  split: 'line',
  hasHeader: true,
  sheet: null,
  columnMap: null,
  preview: null,
  rows: [],
  selected: [],
  dirty: false,
  parsing: false,
  error: null,
  mappingOpen: null,
  mode: 'append',
  saving: false,
};

// A new source forgets what was read from the old one.
const withoutPreview = (s: ImportState): ImportState => ({
  ...s,
  parsing: false,
  preview: null,
  rows: [],
  selected: [],
  dirty: false,
  columnMap: null,
  mappingOpen: null,
  error: null,
  sheet: null,
});

export const importReducer = withFields(function importReducer(s: ImportState, a: ImportAction): ImportState {
  switch (a.type) {
    case 'tab':
      return withoutPreview({ ...s, tab: a.tab });
    case 'text':
      // An answer for the text as it was no longer fits.
      return { ...s, text: a.text, parsing: false, error: null };
    case 'file':
      return { ...withoutPreview(s), filePath: a.path };
    case 'parsed':
      return {
        ...s,
        parsing: false,
        error: null,
        preview: a.preview,
        rows: previewRows(a.preview),
        selected: [],
        dirty: false,
        sheet: a.preview.sheet ?? null,
        step: 1,
      };
    case 'failed':
      return { ...s, parsing: false, error: a.error };
    case 'edit': {
      const rows = editRow(s.rows, a.key, a.field, a.value as never);
      return rows === s.rows ? s : { ...s, rows, dirty: true };
    }
    case 'remove':
      return { ...s, rows: deleteRows(s.rows, new Set(a.keys)), selected: s.selected.filter((k) => !a.keys.includes(k)), dirty: true };
  }
});

/** The mapping with one column's field changed (null leaves the column out). */
export function remapColumn(mapping: readonly ColumnMapEntry[], header: string, field: string | null): ColumnMapEntry[] {
  return mapping.map((m) => (m.header === header ? { header, field } : { header: m.header, field: m.field ?? null }));
}

/** Why a parse cannot start now, or null. */
export function parseBlocker(s: Pick<ImportState, 'tab' | 'text' | 'filePath'>): string | null {
  if (s.tab === 'paste') {
    if (!s.text.trim()) return '请先粘贴要导入的内容';
    if (pasteStats(s.text).tooLarge) return '粘贴内容超过 2MB，请删减，或改用「选择文件」';
    return null;
  }
  return s.filePath ? null : '请先选择文件';
}

/** The parse request of the state with the given options over its own. */
export function requestOf(s: ImportState, over: ReadOptions = {}): ImportParseRequest {
  const pick = <K extends keyof ReadOptions>(k: K) => (over[k] !== undefined ? over[k] : s[k]) as ImportState[K];
  const o = { format: pick('format'), sheet: pick('sheet'), hasHeader: pick('hasHeader'), columnMap: pick('columnMap'), split: pick('split') };
  return parseRequest({
    format: o.format,
    source: s.tab === 'paste' ? { text: s.text } : { filePath: s.filePath ?? '' },
    sheet: o.sheet,
    hasHeader: o.hasHeader,
    columnMap: o.columnMap,
    split: o.split,
  });
}
