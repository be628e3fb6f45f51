// The state of the lexicon dialog: the writer's own terms (their summary and,
// when asked for, their entries) and the import form with its last result.
import type { CustomLexiconSummary, CustomTerm, LexiconImportResult } from '../../../api/types';
import { withFields, type SetFields } from '../../../lib/fields';

export type Severity = 'hint' | 'medium' | 'high';
export type ImportMode = 'replace' | 'append';

export interface LexiconState {
  summary: CustomLexiconSummary | null;
  summaryError: string | null;
  text: string;
  file: string | null;
  source: string;
  mode: ImportMode;
  severity: Severity;
  busy: boolean;
  result: LexiconImportResult | null;
  importError: string | null;
  entries: CustomTerm[] | null;
  loadingEntries: boolean;
}

export const LEXICON_START: LexiconState = {
  summary: null,
  summaryError: null,
  text: '',
  file: null,
  source: '',
  mode: 'replace',
  severity: 'hint',
  busy: false,
  result: null,
  importError: null,
  entries: null,
  loadingEntries: false,
};

type LexiconChange =
  | { type: 'summary'; summary: CustomLexiconSummary }
  /** The custom lexicon changed: the entries shown are stale. */
  | { type: 'changed' }
  /** A file picked (its text box empties) or dropped (null). */
  | { type: 'file'; path: string | null }
  | { type: 'importing' }
  | { type: 'imported'; result: LexiconImportResult }
  | { type: 'import-failed'; error: string }
  | { type: 'cleared' };

export type LexiconEvent = LexiconChange | SetFields<LexiconState>;

export const lexiconReducer = withFields(function lexiconReducer(s: LexiconState, e: LexiconChange): LexiconState {
  switch (e.type) {
    case 'summary':
      return { ...s, summary: e.summary, summaryError: null };
    case 'changed':
      return { ...s, entries: null };
    case 'file':
      return e.path === null ? { ...s, file: null } : { ...s, file: e.path, text: '' };
    case 'importing':
      return { ...s, importError: null, result: null, busy: true };
    case 'imported':
      return { ...s, busy: false, result: e.result, text: '', file: null };
    case 'import-failed':
      return { ...s, busy: false, importError: e.error };
    case 'cleared':
      return { ...s, result: null };
  }
});

export const canImport = (s: LexiconState) => s.source.trim() !== '' && (s.file !== null || s.text.trim() !== '');

export function overlapLine(s: CustomLexiconSummary): string | null {
  const b = s.builtin_overlap ?? 0;
  const strict = s.strict_only_overlap ?? 0;
  let out = '';
  if (b > 0) out += `其中 ${b} 个词与内置词同名，已由内置词条接管：体检按内置词条的严重度、依据与边界规则提示。`;
  if (strict > 0)
    out += `${b > 0 ? '另有' : '其中'} ${strict} 个词与只在严格语境检查的内置词同名：平时按你设的严重度提示，严格语境下由内置词条接管。`;
  return out || null;
}

export const importResultLine = (r: LexiconImportResult) =>
  `导入 ${r.imported} 个词${r.replaced ? '（已替换原词库）' : ''}；跳过 ${r.skipped_total} 个；现共 ${r.total_custom} 个自定义词${r.encoding ? `；文件编码 ${r.encoding}` : ''}`;
