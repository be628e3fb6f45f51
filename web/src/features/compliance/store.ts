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
