import { create } from 'zustand';

// The character whose single reference image is being drawn, and the request
// id its stop cancels, kept outside the page so that its button still spins
// (and can be stopped) when the writer comes back to it.
interface RefImageJobState {
  generatingId: number | null;
  requestId: string | null;
  setGenerating(id: number | null, requestId?: string | null): void;
}

export const useRefImageJobStore = create<RefImageJobState>()((set) => ({
  generatingId: null,
  requestId: null,
  setGenerating: (id, requestId = null) => set({ generatingId: id, requestId: id === null ? null : requestId }),
}));
