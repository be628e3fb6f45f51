// The state of the fact check panel: the rules' report with what it was made
// for, and the AI review beside it with its cost.
import type { FactCheckReport, FactReviewResult } from '../../../api/types';
import { withFields, type SetFields } from '../../../lib/fields';
import type { UsageDelta } from '../logic';

export type Usage = { delta: UsageDelta } | { unknown: true } | null;

export interface FactState {
  report: FactCheckReport | null;
  madeFor: { scope: string; version: number };
  running: boolean;
  error: string | null;
  showFound: boolean;
  focused: string | null;
  limitsOpen: boolean;
  ai: FactReviewResult['ai'] | null;
  usage: Usage;
  aiFailed: boolean;
  aiRunning: boolean;
  aiError: string | null;
  droppedOpen: boolean;
}

export const FACT_START: FactState = {
  report: null,
  madeFor: { scope: '', version: 0 },
  running: false,
  error: null,
  showFound: false,
  focused: null,
  limitsOpen: false,
  ai: null,
  usage: null,
  aiFailed: false,
  aiRunning: false,
  aiError: null,
  droppedOpen: false,
};

type FactChange =
  | { type: 'checking' }
  /** A rule check's report, made for this scope and content version. */
  | { type: 'checked'; report: FactCheckReport; scope: string; version: number }
  | { type: 'check-done' }
  /** Another scope: its rules' result stays, the AI hints go. */
  | { type: 'scope-changed' }
  | { type: 'toggle-limits' }
  | { type: 'toggle-dropped' }
  | { type: 'reviewing' }
  | { type: 'reviewed'; report: FactCheckReport; ai: FactReviewResult['ai']; scope: string; version: number }
  | { type: 'review-failed'; error: string }
  | { type: 'review-done' };

export type FactEvent = FactChange | SetFields<FactState>;

export const factReducer = withFields(function factReducer(s: FactState, e: FactChange): FactState {
  switch (e.type) {
    case 'checking':
      return { ...s, running: true, error: null };
    case 'checked':
      return { ...s, report: e.report, madeFor: { scope: e.scope, version: e.version }, ai: null, usage: null, aiError: null };
    case 'check-done':
      return { ...s, running: false };
    case 'scope-changed':
      return s.report ? { ...s, ai: null, usage: null } : s;
    case 'toggle-limits':
      return { ...s, limitsOpen: !s.limitsOpen };
    case 'toggle-dropped':
      return { ...s, droppedOpen: !s.droppedOpen };
    case 'reviewing':
      return { ...s, ai: null, usage: null, droppedOpen: false, aiError: null, aiFailed: false, aiRunning: true };
    case 'reviewed':
      // The review's report replaces the rules' one; a rule check still in flight is dropped by the caller.
      return { ...s, running: false, report: e.report, madeFor: { scope: e.scope, version: e.version }, ai: e.ai };
    case 'review-failed':
      return { ...s, aiError: e.error, aiFailed: true };
    case 'review-done':
      return { ...s, aiRunning: false };
  }
});

/** The AI review's failure line: what failed, then why. */
export const reviewFailedText = (reason: string) => `AI 复核失败：${reason}`;
