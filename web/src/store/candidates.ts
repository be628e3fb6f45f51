import { create } from 'zustand';

export type CandidatesStatus = 'idle' | 'running' | 'stopping' | 'finished' | 'error';

/** One "ai://chapter-candidates" payload. */
export interface CandidatesProgress {
  phase: string;
  current: number;
  total: number;
  title: string;
  error: string;
}

export interface Candidate {
  /** 1-based. */
  index: number;
  angle: string;
  content: string;
  word_count: number;
}

export interface CandidatesResult {
  candidates: Candidate[];
  requested: number;
  cancelled: boolean;
  failed?: { index: number; error: string } | null;
}

export interface CandidatesFields {
  status: CandidatesStatus;
  projectId: number | null;
  chapterId: number | null;
  chapterTitle: string;
  count: number;
  progress: CandidatesProgress | null;
  result: CandidatesResult | null;
  error: string | null;
  adoptedIndex: number | null;
  slotBusy: boolean;
  slotStopRequested: boolean;
}

interface CandidatesState extends CandidatesFields {
  set(fields: Partial<CandidatesFields>): void;
}

export const INITIAL_CANDIDATES: CandidatesFields = {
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
};

/** The one candidate run of the whole application; the run operations live beside the launcher. */
export const useCandidatesStore = create<CandidatesState>()((set) => ({
  ...INITIAL_CANDIDATES,
  set: (fields) => set(fields),
}));

/** A run is in progress (also while it is being stopped). */
export const inProgress = (status: CandidatesStatus) => status === 'running' || status === 'stopping';
