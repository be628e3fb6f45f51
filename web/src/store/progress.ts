import { create } from 'zustand';

export interface ProgressFields {
  current: number;
  total: number;
  title: string;
}

export interface ProgressState extends ProgressFields {
  running: boolean;
  failed: number;
  setProgress(fields: Partial<ProgressFields>): void;
  markFailed(): void;
  reset(): void;
}

const initial = { running: false, current: 0, total: 0, title: '', failed: 0 };

function createProgressStore() {
  return create<ProgressState>()((set) => ({
    ...initial,
    setProgress: (fields) => set({ ...fields, running: true }),
    markFailed: () => set((s) => ({ running: true, failed: s.failed + 1 })),
    reset: () => set({ ...initial }),
  }));
}

/** Whole-book generation ("ai://book-gen"). */
export const useBookGenStore = createProgressStore();
/** Batch summaries ("ai://summary-gen"). */
export const useSummaryGenStore = createProgressStore();
