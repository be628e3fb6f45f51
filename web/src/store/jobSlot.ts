import { create } from 'zustand';

export type JobResult = { ok: true; value: unknown; token: number } | { ok: false; error: unknown; token: number };

interface JobSlotState {
  running: Record<string, boolean>;
  results: Record<string, JobResult>;
  /** Runs the job unless one of the same key is running; resolves when it ends. */
  run(key: string, job: () => Promise<unknown>): Promise<void>;
  clear(key: string): void;
}

// Tokens survive `clear`, so a page never sees the same token twice for a key.
const lastToken = new Map<string, number>();

export const useJobSlotStore = create<JobSlotState>()((set, get) => ({
  running: {},
  results: {},
  run: async (key, job) => {
    if (get().running[key]) return;
    set((s) => ({ running: { ...s.running, [key]: true } }));
    let outcome: { ok: true; value: unknown } | { ok: false; error: unknown };
    try {
      outcome = { ok: true, value: await job() };
    } catch (error) {
      outcome = { ok: false, error };
    }
    const token = (lastToken.get(key) ?? 0) + 1;
    lastToken.set(key, token);
    set((s) => ({
      results: { ...s.results, [key]: { ...outcome, token } as JobResult },
      running: { ...s.running, [key]: false },
    }));
  },
  clear: (key) =>
    set((s) => {
      const results = { ...s.results };
      delete results[key];
      return { results };
    }),
}));
