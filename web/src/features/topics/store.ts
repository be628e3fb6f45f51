import { create } from 'zustand';

interface TopicsState {
  topics: unknown[];
  setTopics(t: unknown[]): void;
}

export const useTopicsStore = create<TopicsState>()((set) => ({
  topics: [],
  setTopics: (topics) => set({ topics }),
}));
