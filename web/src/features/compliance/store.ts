import { create } from 'zustand';

// Requests between the compliance views; their shapes belong to those views.
interface ComplianceState {
  drawerOpen: boolean;
  info: unknown;
  summary: unknown;
  version: number;
  highlightOn: boolean;
  focusRequest: unknown;
  locateRequest: unknown;
  fillRequest: unknown;
  setDrawerOpen(open: boolean): void;
  setInfo(info: unknown): void;
  setSummary(summary: unknown): void;
  bumpVersion(): void;
  setHighlightOn(on: boolean): void;
  setFocusRequest(r: unknown): void;
  setLocateRequest(r: unknown): void;
  setFillRequest(r: unknown): void;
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
