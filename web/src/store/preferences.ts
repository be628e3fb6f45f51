import { create } from 'zustand';
import { keeper, readChoice, readFlag, writeFlag, writeValue } from '../lib/storage';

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

export const usePreferencesStore = create<PreferencesState>()((set) => {
  const keep = keeper<PreferencesState>(set);
  return {
    language: 'zh-CN',
    closeBehavior: readChoice(CLOSE_BEHAVIOR_KEY, ['ask', 'minimize', 'exit'] as const, 'ask'),
    autoRevise: readFlag(AUTO_REVISE_KEY, true),
    autoSetCurrentImage: readFlag(AUTO_SET_CURRENT_IMAGE_KEY, true),
    setLanguage: (language) => set({ language }),
    setCloseBehavior: keep('closeBehavior', (v) => writeValue(CLOSE_BEHAVIOR_KEY, v)),
    setAutoRevise: keep('autoRevise', (v) => writeFlag(AUTO_REVISE_KEY, v)),
    setAutoSetCurrentImage: keep('autoSetCurrentImage', (v) => writeFlag(AUTO_SET_CURRENT_IMAGE_KEY, v)),
  };
});
