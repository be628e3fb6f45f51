import { create } from 'zustand';
import { readChoice, readFlag, writeFlag, writeValue } from '../lib/storage';

export type CloseBehavior = 'ask' | 'minimize' | 'exit';
export const CLOSE_BEHAVIOR_KEY = 'scrivane.closeBehavior';
export const AUTO_REVISE_KEY = 'scrivane.autoRevise';
export const AUTO_SET_CURRENT_IMAGE_KEY = 'scrivane.autoSetCurrentImage';

interface PreferencesState {
  language: string;
  closeBehavior: CloseBehavior;
  autoRevise: boolean;
  autoSetCurrentImage: boolean;
  setLanguage(l: string): void;
  setCloseBehavior(b: CloseBehavior): void;
  setAutoRevise(on: boolean): void;
  setAutoSetCurrentImage(on: boolean): void;
}

export const usePreferencesStore = create<PreferencesState>()((set) => ({
  language: 'zh-CN',
  closeBehavior: readChoice(CLOSE_BEHAVIOR_KEY, ['ask', 'minimize', 'exit'] as const, 'ask'),
  autoRevise: readFlag(AUTO_REVISE_KEY, true),
  autoSetCurrentImage: readFlag(AUTO_SET_CURRENT_IMAGE_KEY, true),
  setLanguage: (language) => set({ language }),
  setCloseBehavior: (closeBehavior) => {
    writeValue(CLOSE_BEHAVIOR_KEY, closeBehavior);
    set({ closeBehavior });
  },
  setAutoRevise: (autoRevise) => {
    writeFlag(AUTO_REVISE_KEY, autoRevise);
    set({ autoRevise });
  },
  setAutoSetCurrentImage: (autoSetCurrentImage) => {
    writeFlag(AUTO_SET_CURRENT_IMAGE_KEY, autoSetCurrentImage);
    set({ autoSetCurrentImage });
  },
}));
