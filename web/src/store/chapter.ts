import { create } from 'zustand';
import type { Chapter } from '../api/types';

interface ChapterState {
  chapters: Chapter[];
  currentChapterId: number | null;
  currentChapter: Chapter | null;
  setChapters(chapters: Chapter[]): void;
  setCurrentChapter(c: Chapter | null | undefined): void;
  patchChapter(id: number, fields: Partial<Chapter>): void;
  clear(): void;
}

export const useChapterStore = create<ChapterState>()((set) => ({
  chapters: [],
  currentChapterId: null,
  currentChapter: null,
  setChapters: (chapters) => set({ chapters }),
  setCurrentChapter: (c) => set({ currentChapter: c ?? null, currentChapterId: c ? c.id : null }),
  patchChapter: (id, fields) =>
    set((s) => ({
      chapters: s.chapters.map((c) => (c.id === id ? { ...c, ...fields } : c)),
      currentChapter: s.currentChapter && s.currentChapter.id === id ? { ...s.currentChapter, ...fields } : s.currentChapter,
    })),
  clear: () => set({ chapters: [], currentChapterId: null, currentChapter: null }),
}));
