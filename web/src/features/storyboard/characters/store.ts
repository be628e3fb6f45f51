import { create } from 'zustand';

// The character whose single reference image is being drawn, and the request
// id its stop cancels, kept outside the page so that its button still spins
// (and can be stopped) when the writer comes back to it; likewise the work
// whose missing portraits the batch draws, with the request of its current one.
interface RefImageJobState {
  generatingId: number | null;
  requestId: string | null;
  batch: { projectId: number; requestId: string | null; stopped: boolean } | null;
  setGenerating(id: number | null, requestId?: string | null): void;
  setBatch(batch: RefImageJobState['batch']): void;
}

export const useRefImageJobStore = create<RefImageJobState>()((set) => ({
  generatingId: null,
  requestId: null,
  batch: null,
  setGenerating: (id, requestId = null) => set({ generatingId: id, requestId: id === null ? null : requestId }),
  setBatch: (batch) => set({ batch }),
}));
