import { create } from 'zustand';

// The character whose single reference image is being drawn, kept outside the
// page so that its button still spins when the writer comes back to it.
interface RefImageJobState {
  generatingId: number | null;
  setGenerating(id: number | null): void;
}

export const useRefImageJobStore = create<RefImageJobState>()((set) => ({
  generatingId: null,
  setGenerating: (id) => set({ generatingId: id }),
}));
