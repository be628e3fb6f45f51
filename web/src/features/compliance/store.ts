import { create } from 'zustand';
import type { ComplianceInfo } from '../../api/types';
import type { ShotComplianceSummary } from './logic';

export type PanelScope = 'project' | 'chapter' | 'shot';

/** Asks the panel to show a shot's finding (an empty field: the shot's first). */
export interface FocusRequest {
  nonce: number;
  shotId: number;
  field: string;
  term: string;
  scope: PanelScope;
}

/** Asks the view holding a shot's field to select a hit. */
export interface LocateRequest {
  nonce: number;
  shotId: number;
  field: string;
  matched: string;
  start: number;
  end: number;
  at: number;
}

/** Asks the view holding a shot's field to put `text` in place of a hit. */
export interface FillRequest extends LocateRequest {
  text: string;
}

/** The badge's background summary, or the text of its failure. */
export type SummaryState = ShotComplianceSummary | { error: string } | null;

// Requests between the compliance views.
interface ComplianceState {
  drawerOpen: boolean;
  info: ComplianceInfo | null;
  summary: SummaryState;
  version: number;
  highlightOn: boolean;
  focusRequest: FocusRequest | null;
  locateRequest: LocateRequest | null;
  fillRequest: FillRequest | null;
  setDrawerOpen(open: boolean): void;
  setInfo(info: ComplianceInfo | null): void;
  setSummary(summary: SummaryState): void;
  bumpVersion(): void;
  setHighlightOn(on: boolean): void;
  setFocusRequest(r: FocusRequest | null): void;
  setLocateRequest(r: LocateRequest | null): void;
  setFillRequest(r: FillRequest | null): void;
}

/** The summary when it is one, not a failure. */
export function shotSummary(s: SummaryState): ShotComplianceSummary | null {
  return s && !('error' in s) ? s : null;
}

export const useComplianceStore = create<ComplianceState>()((set) => ({
  drawerOpen: false,
  info: null,
  summary: null,
  version: 0,
  highlightOn: true,
  focusRequest: null,
  locateRequest: null,
  fillRequest: null,
  setDrawerOpen: (drawerOpen) => set({ drawerOpen }),
  setInfo: (info) => set({ info }),
  setSummary: (summary) => set({ summary }),
  bumpVersion: () => set((s) => ({ version: s.version + 1 })),
  setHighlightOn: (highlightOn) => set({ highlightOn }),
  setFocusRequest: (focusRequest) => set({ focusRequest }),
  setLocateRequest: (locateRequest) => set({ locateRequest }),
  setFillRequest: (fillRequest) => set({ fillRequest }),
}));

let requestCounter = 0;

/** Increasing numbers (1, 2, …) for focus, locate and fill requests. */
export function nextComplianceRequestId(): number {
  return ++requestCounter;
}

// The one-sentence rewrite's page-wide state: how many run, and the last
// press on a rewrite button.
/** A press older than this is not what the new report interrupted. */
export const PRESS_WINDOW_MS = 3000;

let rewritesRunning = 0;
let press: { at: number; button: { readonly isConnected: boolean } } | null = null;

export function rewriteStarted(): void {
  rewritesRunning++;
}

export function rewriteEnded(): void {
  rewritesRunning = Math.max(0, rewritesRunning - 1);
}

/** The mouse went down on a rewrite button. */
export function notePress(button: { readonly isConnected: boolean }, at: number): void {
  press = { at, button };
}

export function forgetPress(): void {
  press = null;
}

/**
 * After a new report: true (once) when a rewrite button was pressed just
 * before, nothing runs, and the rebuilt list took that button away, so that
 * its click never arrived.
 */
export function pressLostAfterReport(now: number): boolean {
  if (!press) return false;
  if (now - press.at >= PRESS_WINDOW_MS) {
    press = null;
    return false;
  }
  if (rewritesRunning > 0 || press.button.isConnected) return false;
  press = null;
  return true;
}

// The last disclaimer and limitations, shown again when the panel is rebuilt.
let remembered: { disclaimer: string; limitations: string[] } | null = null;

export function rememberDisclaimer(disclaimer: string, limitations: string[]): void {
  remembered = { disclaimer, limitations };
}

export function rememberedDisclaimer(): { disclaimer: string; limitations: string[] } | null {
  return remembered;
}
