import { create } from 'zustand';

export interface CandidatesFields {
  status: string;
  projectId: number | null;
  chapterId: number | null;
  chapterTitle: string;
  count: number;
  progress: unknown;
  result: unknown;
  error: unknown;
  adoptedIndex: number | null;
  slotBusy: boolean;
  slotStopRequested: boolean;
}

interface CandidatesState extends CandidatesFields {
  set(fields: Partial<CandidatesFields>): void;
}

export const useCandidatesStore = create<CandidatesState>()((set) => ({
  status: 'idle',
  projectId: null,
  chapterId: null,
  chapterTitle: '',
  count: 2,
  progress: null,
  result: null,
  error: null,
  adoptedIndex: null,
  slotBusy: false,
  slotStopRequested: false,
  set: (fields) => set(fields),
}));
