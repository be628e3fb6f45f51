import { create } from 'zustand';

interface StoryBibleTabState {
  tab: string;
  setTab(tab: string): void;
}

export const useStoryBibleTabStore = create<StoryBibleTabState>()((set) => ({
  tab: 'character',
  setTab: (tab) => set({ tab }),
}));
