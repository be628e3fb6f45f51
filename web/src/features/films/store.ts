import { create } from 'zustand';

// The variant renders' progress as the variants view keeps it; the render
// operations come with that view.
export interface VariantStoreState {
  progress: Record<number, unknown>;
  inflight: Record<number, true>;
  finished: number;
}

export const useVariantStore = create<VariantStoreState>()(() => ({
  progress: {},
  inflight: {},
  finished: 0,
}));
