// The state of "AI 提炼卖点": the pasted material, the run, the drafts under
// review and what writing them left. Pure, so the dialog's steps can be
// checked without a page.
import type { ExtractPointsResult } from '../../../api/types';
import { withFields, type SetFields } from '../../../lib/fields';
import { draftRows, type DraftRow } from '../logic';

export interface ExtractState {
  source: string;
  stage: 'paste' | 'review';
  running: boolean;
  error: string | null;
  rows: DraftRow[];
  result: ExtractPointsResult | null;
  written: number;
  writing: boolean;
  showDropped: boolean;
}

export const EXTRACT_START: ExtractState = {
  source: '',
  stage: 'paste',
  running: false,
  error: null,
  rows: [],
  result: null,
  written: 0,
  writing: false,
  showDropped: false,
};

type ExtractChange =
  | { type: 'started' }
  | { type: 'extracted'; result: ExtractPointsResult }
  | { type: 'failed'; error: string }
  /** The run ended without a result to show (stopped, cancelled or handled elsewhere). */
  | { type: 'ended' }
  | { type: 'paste-again' }
  | { type: 'toggle-dropped' }
  | { type: 'row'; key: number; change: Partial<DraftRow> }
  | { type: 'writing' }
  | { type: 'wrote'; done: ReadonlySet<number>; errors: ReadonlyMap<number, string> };

export type ExtractEvent = ExtractChange | SetFields<ExtractState>;

export const extractReducer = withFields(function extractReducer(s: ExtractState, e: ExtractChange): ExtractState {
  switch (e.type) {
    case 'started':
      return { ...s, error: null, running: true };
    case 'extracted':
      return { ...s, running: false, result: e.result, rows: draftRows(e.result), written: 0, showDropped: false, stage: 'review' };
    case 'failed':
      return { ...s, running: false, error: e.error };
    case 'ended':
      return { ...s, running: false };
    case 'paste-again':
      return { ...s, stage: 'paste' };
    case 'toggle-dropped':
      return { ...s, showDropped: !s.showDropped };
    case 'row':
      return { ...s, rows: s.rows.map((r) => (r.key === e.key ? { ...r, ...e.change } : r)) };
    case 'writing':
      return { ...s, writing: true };
    case 'wrote':
      return {
        ...s,
        writing: false,
        written: s.written + e.done.size,
        // The written rows go; the failed ones keep their error, the others lose an old one.
        rows: s.rows.filter((r) => !e.done.has(r.key)).map((r) => ({ ...r, error: e.errors.get(r.key) ?? null })),
      };
  }
});

/** The dialog's failure line: what failed, then why. */
export const extractFailedText = (reason: string) => `提炼失败：${reason}`;
