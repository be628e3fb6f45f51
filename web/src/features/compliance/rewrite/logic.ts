// The state of one hit's "AI 改写这一句": the run, its failure line and the
// suggestions it brought.
import type { RewriteSuggestion } from '../../../api/types';

export interface RewriteState {
  running: boolean;
  error: string | null;
  result: RewriteSuggestion | null;
  droppedOpen: boolean;
}

export const REWRITE_START: RewriteState = { running: false, error: null, result: null, droppedOpen: false };

export type RewriteEvent =
  | { type: 'started' }
  | { type: 'suggested'; result: RewriteSuggestion }
  | { type: 'failed'; error: string }
  | { type: 'ended' }
  | { type: 'toggle-dropped' };

export function rewriteReducer(s: RewriteState, e: RewriteEvent): RewriteState {
  switch (e.type) {
    case 'started':
      return { ...s, running: true, error: null, result: null };
    case 'suggested':
      return { ...s, result: e.result, droppedOpen: false };
    case 'failed':
      return { ...s, error: e.error };
    case 'ended':
      return { ...s, running: false };
    case 'toggle-dropped':
      return { ...s, droppedOpen: !s.droppedOpen };
  }
}

/** The block's failure line: what failed, then why. */
export const rewriteFailedText = (reason: string) => `改写失败：${reason}`;
