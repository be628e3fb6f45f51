import { create } from 'zustand';

// The one shot whose single image is being drawn, for every card and panel:
// only one single-shot image runs at a time, and chapter jobs wait for it.
interface ShotImageJobState {
  imagingShotId: number | null;
  setImaging(id: number | null): void;
}

export const useShotImageJobStore = create<ShotImageJobState>()((set) => ({
  imagingShotId: null,
  setImaging: (id) => set({ imagingShotId: id }),
}));
