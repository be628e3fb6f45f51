// The state of one hit's "AI 改写这一句": the run, its failure line and the
// suggestions it brought.
import type { RewriteSuggestion } from '../../../api/types';
import { withFields, type SetFields } from '../../../lib/fields';

export interface RewriteState {
  running: boolean;
  error: string | null;
  result: RewriteSuggestion | null;
  droppedOpen: boolean;
}

export const REWRITE_START: RewriteState = { running: false, error: null, result: null, droppedOpen: false };

type RewriteChange = { type: 'started' } | { type: 'suggested'; result: RewriteSuggestion } | { type: 'ended' } | { type: 'toggle-dropped' };

export type RewriteEvent = RewriteChange | SetFields<RewriteState>;

export const rewriteReducer = withFields(function rewriteReducer(s: RewriteState, e: RewriteChange): RewriteState {
  switch (e.type) {
    case 'started':
      return { ...s, running: true, error: null, result: null };
    case 'suggested':
      return { ...s, result: e.result, droppedOpen: false };
    case 'ended':
      return { ...s, running: false };
    case 'toggle-dropped':
      return { ...s, droppedOpen: !s.droppedOpen };
  }
});

/** The block's failure line: what failed, then why. */
export const rewriteFailedText = (reason: string) => `改写失败：${reason}`;
