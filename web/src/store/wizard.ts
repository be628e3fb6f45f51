import { create } from 'zustand';

// Hand-over records between the topic, outline and story-setup pages; their
// shapes belong to those pages.
interface WizardState {
  pendingPremise: unknown;
  pendingTopicPrefs: unknown;
  pendingSetup: unknown;
  setPendingPremise(v: unknown): void;
  setPendingTopicPrefs(v: unknown): void;
  setPendingSetup(v: unknown): void;
}

export const useWizardStore = create<WizardState>()((set) => ({
  pendingPremise: null,
  pendingTopicPrefs: null,
  pendingSetup: null,
  setPendingPremise: (pendingPremise) => set({ pendingPremise }),
  setPendingTopicPrefs: (pendingTopicPrefs) => set({ pendingTopicPrefs }),
  setPendingSetup: (pendingSetup) => set({ pendingSetup }),
}));
