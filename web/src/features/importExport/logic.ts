// Pure rules of the import and export page: names taken from paths, the
// pattern sent with a rule, the batch rows and the result texts.
import type { BatchImportFail, BatchImportResult, BatchImportedWork } from '../../api/answers';
import type { BatchImportItem, ExportOptions } from '../../api/records';
import { withFields } from '../../lib/fields';
import { wordsText } from '../../lib/format';

export interface ChapterPreview {
  title: string;
  word_count: number;
}

export interface NovelMeta {
  title?: string;
  genre?: string;
  summary?: string;
  characters?: Array<{ name?: string }>;
  worldbuilding?: Array<{ term?: string }>;
  timeline?: Array<{ event?: string }>;
}

export interface BatchUnit {
  source: string;
  suggested_title: string;
  meta?: NovelMeta | null;
  chapters: Array<{ title: string }>;
  has_front_matter: boolean;
  warning?: string;
}

export interface BatchRow extends BatchUnit {
  editTitle: string;
  editGenre: string;
  editSummary: string;
}

export type BatchCreated = BatchImportedWork;
export type BatchFailed = BatchImportFail;
export type BatchResult = BatchImportResult;

export const SINGLE_RULES = [
  { value: 'chapter', label: '按「第X章」' },
  { value: 'blank', label: '按空行' },
  { value: 'regex', label: '自定义正则' },
] as const;

export const BATCH_RULES = [{ value: 'markdown', label: '按 Markdown 标题（# / ##）' }, ...SINGLE_RULES] as const;

export const EXPORT_FORMATS = [
  { value: 'txt', label: '纯文本 .txt', desc: '投稿网站通用' },
  { value: 'md', label: 'Markdown .md', desc: '保留排版结构' },
  { value: 'zip', label: '工程包 .zip', desc: '含正文 + 设定集，可跨设备迁移' },
] as const;

export type ExportFormat = (typeof EXPORT_FORMATS)[number]['value'];

export const EXPORT_OPTIONS = [
  { key: 'normalize_titles', label: '章节标题规范化（补「第N章」）' },
  { key: 'append_word_count', label: '每章末附字数统计' },
  { key: 'strip_ai_marks', label: '去 AI 痕迹（清 Markdown 残留 + 压缩空行）' },
] as const;

export const NOVEL_FILTER = { name: '小说文本', extensions: ['txt', 'md'] };
export const BATCH_FILTER = { name: '成品 Markdown', extensions: ['md', 'markdown', 'txt'] };
export const PACKAGE_FILTER = { name: 'Scrivane 工程包', extensions: ['zip'] };

export const FRONT_MATTER_TEMPLATE = [
  '---',
  'title: 长夜尽头',
  'genre: 玄幻',
  'summary: 一句话简介',
  'characters:',
  '  - { name: 林轩, role: 主角, one_liner: 背负灭门之仇的剑修 }',
  'worldbuilding:',
  '  - { category: 势力, term: 天机阁, description: 隐世门派 }',
  'timeline:',
  '  - { time_label: 第一年, event: 林家被灭门 }',
  '---',
  '## 第一章 灭门之夜',
  '正文……',
];

/** The last path component (backslashes count too), or "导入作品". */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || '导入作品';
}

/** The work title a file name suggests: without a trailing .txt or .md. */
export const titleFromFileName = (name: string) => name.replace(/\.(txt|md)$/i, '');

/** The pattern travels only with "regex" and when there is one. */
export const customFor = (rule: string, pattern: string): string | undefined =>
  rule === 'regex' && pattern.trim() !== '' ? pattern : undefined;

export const totalWords = (chapters: ChapterPreview[]) => chapters.reduce((n, c) => n + (c.word_count || 0), 0);

/** The count as "{n} 字", and from 10000 on as 万字 with one decimal: a short novel is no "0.0 万字". */
export const splitStatus = (fileName: string, chapters: ChapterPreview[]) =>
  `✓ ${fileName} · 识别到 ${chapters.length} 章 · ${wordsText(totalWords(chapters))}`;

/** The status line of a preview that failed (`error`) or found no chapter: never a success. */
export const failedSplitStatus = (fileName: string, error: string | null) =>
  error !== null ? `✗ ${fileName} · ${error}` : `✗ ${fileName} · 未能切分出任何章节（文件为空，或换一种切分方式试试）`;

export const thousands = (n: number) => n.toLocaleString();

export function rowsFromUnits(units: BatchUnit[]): BatchRow[] {
  return units.map((u) => ({
    ...u,
    editTitle: u.suggested_title,
    editGenre: u.meta?.genre ?? '',
    editSummary: u.meta?.summary ?? '',
  }));
}

export const importableRows = (rows: BatchRow[]) => rows.filter((r) => r.chapters.length > 0);

export const batchItems = (rows: BatchRow[]): BatchImportItem[] =>
  importableRows(rows).map((r) => ({
    source: r.source,
    title: r.editTitle.trim(),
    genre: r.editGenre.trim(),
    summary: r.editSummary.trim(),
  }));

export interface MetaCounts {
  c: number;
  w: number;
  t: number;
}

export const metaCounts = (meta?: NovelMeta | null): MetaCounts => ({
  c: meta?.characters?.length ?? 0,
  w: meta?.worldbuilding?.length ?? 0,
  t: meta?.timeline?.length ?? 0,
});

export const hasBible = (m: MetaCounts) => m.c + m.w + m.t > 0;

export const countsLabel = (m: MetaCounts) => `角${m.c}·世${m.w}·时${m.t}`;

/** Created works without any bible entry: the ones the AI fill tries. */
export const worksWithoutBible = (created: BatchCreated[]) =>
  created.filter((c) => c.characters === 0 && c.worldbuilding === 0 && c.timeline === 0);

export function batchMessage(result: BatchResult, aiTried: number): string {
  const suffix = aiTried > 0 ? ` · AI 补设定 ${aiTried} 部` : '';
  const c = result.created.length;
  const f = result.failed.length;
  return f === 0 ? `成功导入 ${c} 部${suffix}` : `导入完成：成功 ${c} · 失败 ${f}${suffix}`;
}

export const createdLine = (c: BatchCreated) =>
  `✓ ${c.title}（${c.chapters} 章 · ${countsLabel({ c: c.characters, w: c.worldbuilding, t: c.timeline })}）`;

export const failedLine = (f: BatchFailed) => `${f.title || f.source}：${f.error}`;

export const exportExtension = (format: ExportFormat) => format;

export const exportFileName = (title: string | undefined, format: ExportFormat) => `${title || '作品'}.${format}`;

export const packageFileName = (title: string | undefined) => `${title || '作品'}-工程包.zip`;

/** Options for txt and md; none for zip. */
export const exportOptionsFor = (format: ExportFormat, options: ExportOptions): ExportOptions | undefined =>
  format === 'zip' ? undefined : options;

/** The export work: the chosen one while listed, else the current work, else the first. */
export function pickExportWork(ids: number[], chosen: number | null, current: number | null): number | null {
  if (chosen !== null && ids.includes(chosen)) return chosen;
  if (current !== null && ids.includes(current)) return current;
  return ids[0] ?? null;
}

/** Non-empty chapter texts joined by a blank line. */
export const joinedText = (contents: string[]) => contents.filter((t) => t.trim() !== '').join('\n\n');

export function packageWarningText(warnings: string[]): string {
  const head = warnings.slice(0, 3).join('；');
  return `导入时有 ${warnings.length} 条提示：${head}${warnings.length > 3 ? '…' : ''}`;
}

/** The single novel import's card: the file, its split preview and the import. */
export interface NovelImportState {
  path: string | null;
  fileName: string;
  rule: string;
  pattern: string;
  chapters: ChapterPreview[];
  previewing: boolean;
  failure: string | null;
  title: string;
  withAi: boolean;
  importing: boolean;
  /** The AI story bible step runs (its 停止 is shown) or was asked to stop. */
  ai: AiStepState;
}

/** An import's AI story bible step. */
export type AiStepState = 'idle' | 'running' | 'stopping';

export type NovelImportAction =
  | { type: 'picked'; path: string }
  | { type: 'previewed'; chapters: ChapterPreview[] }
  | { type: 'previewFailed'; error: string };

export const initialNovelImport: NovelImportState = {
  path: null,
  fileName: '',
  rule: 'chapter',
  pattern: '',
  chapters: [],
  previewing: false,
  failure: null,
  title: '',
  withAi: false,
  importing: false,
  ai: 'idle',
};

export const novelImportReducer = withFields(function novelImportReducer(s: NovelImportState, a: NovelImportAction): NovelImportState {
  switch (a.type) {
    case 'picked': {
      const fileName = fileNameOf(a.path);
      return { ...s, path: a.path, fileName, title: titleFromFileName(fileName) };
    }
    case 'previewed':
      return { ...s, previewing: false, chapters: a.chapters, failure: null };
    case 'previewFailed':
      return { ...s, previewing: false, chapters: [], failure: a.error };
  }
});

export type BatchMode = 'file' | 'folder';

/** The batch import's card: the mode, the picked sources, their editable rows and the result. */
export interface BatchImportState {
  mode: BatchMode;
  rule: string;
  pattern: string;
  paths: string[];
  rows: BatchRow[];
  previewing: boolean;
  withAi: boolean;
  importing: boolean;
  /** The AI story bible step after the import, counted from 1. */
  aiStep: { i: number; total: number } | null;
  ai: AiStepState;
  result: BatchResult | null;
}

export type BatchImportAction =
  | { type: 'mode'; mode: BatchMode }
  | { type: 'previewing' }
  | { type: 'edit'; source: string; field: 'editTitle' | 'editGenre'; value: string };

export const initialBatchImport: BatchImportState = {
  mode: 'file',
  rule: 'markdown',
  pattern: '',
  paths: [],
  rows: [],
  previewing: false,
  withAi: false,
  importing: false,
  aiStep: null,
  ai: 'idle',
  result: null,
};

export const batchImportReducer = withFields(function batchImportReducer(s: BatchImportState, a: BatchImportAction): BatchImportState {
  switch (a.type) {
    case 'mode':
      return { ...s, mode: a.mode, paths: [], rows: [], result: null };
    case 'previewing':
      return { ...s, previewing: true, result: null };
    case 'edit':
      return { ...s, rows: s.rows.map((r) => (r.source === a.source ? { ...r, [a.field]: a.value } : r)) };
  }
});

/** The export card's choices. */
export interface ExportState {
  format: ExportFormat;
  options: Required<ExportOptions>;
  exporting: boolean;
}

export type ExportAction = { type: 'option'; key: keyof ExportOptions; on: boolean };

export const initialExport: ExportState = {
  format: 'txt',
  options: { normalize_titles: false, append_word_count: false, strip_ai_marks: false },
  exporting: false,
};

export const exportReducer = withFields((s: ExportState, a: ExportAction): ExportState => ({ ...s, options: { ...s.options, [a.key]: a.on } }));
