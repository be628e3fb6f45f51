import { create } from 'zustand';

// Chapter-wide media jobs under "img:{chapterId}", "vid:{chapterId}",
// "aud:{chapterId}" and "film:{chapterId}", so that any layout sees them
// running. `notes` holds the progress text of a job this page did not start
// (one that ran on before a reload), which no button tracks itself.
interface ActiveJobsState {
  active: Record<string, true>;
  notes: Record<string, string>;
  begin(key: string): void;
  end(key: string): void;
  note(key: string, text: string): void;
}

export const useActiveJobsStore = create<ActiveJobsState>()((set) => ({
  active: {},
  notes: {},
  begin: (key) => set((s) => ({ active: { ...s.active, [key]: true } })),
  end: (key) =>
    set((s) => {
      if (!(key in s.active) && !(key in s.notes)) return s;
      const active = { ...s.active };
      const notes = { ...s.notes };
      delete active[key];
      delete notes[key];
      return { active, notes };
    }),
  note: (key, text) => set((s) => (s.notes[key] === text ? s : { notes: { ...s.notes, [key]: text } })),
}));
