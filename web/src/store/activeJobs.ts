import { create } from 'zustand';

// Chapter-wide media jobs under "img:{chapterId}", "vid:{chapterId}",
// "aud:{chapterId}" and "film:{chapterId}", so that any layout sees them running.
interface ActiveJobsState {
  active: Record<string, true>;
  begin(key: string): void;
  end(key: string): void;
}

export const useActiveJobsStore = create<ActiveJobsState>()((set) => ({
  active: {},
  begin: (key) => set((s) => ({ active: { ...s.active, [key]: true } })),
  end: (key) =>
    set((s) => {
      if (!(key in s.active)) return s;
      const active = { ...s.active };
      delete active[key];
      return { active };
    }),
}));
