import { create } from 'zustand';
import type { ApiProvider } from '../api/types';

interface ProviderState {
  providers: ApiProvider[];
  setProviders(p: ApiProvider[]): void;
}

export const useProviderStore = create<ProviderState>()((set) => ({
  providers: [],
  setProviders: (providers) => set({ providers }),
}));
