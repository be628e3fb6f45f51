import { create } from 'zustand';
import type { TopicSuggestion } from '../../api/types';

interface TopicsState {
  topics: TopicSuggestion[];
  setTopics(t: TopicSuggestion[]): void;
}

export const useTopicsStore = create<TopicsState>()((set) => ({
  topics: [],
  setTopics: (topics) => set({ topics }),
}));
