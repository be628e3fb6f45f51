import { create } from 'zustand';
import type { BookGenProgress, StreamPayload } from '../../api/types';
import { failed, runs, stopRun, type RunSlot } from '../../store/streamRun';

export interface WorkspaceSlot extends RunSlot {
  output: string;
  mode: string;
  action: string;
  reviseRange: unknown;
  chapterId: number | null;
  /** The work of the run, and what it is, as other works' panels name it. */
  projectId: number | null;
  holder: string;
}

export { BROKEN_OFF, STOPPED } from '../../store/streamRun';

export interface WorkspaceRun {
  requestId: string;
  mode: string;
  action: string;
  reviseRange?: unknown;
  chapterId?: number | null;
  projectId?: number | null;
  holder?: string;
}

// The assistant panel's streamed output; it outlives the panel, so a run goes
// on while the user looks at another page. Every change after the start
// names its run: an event or answer of an older run, or of another page's
// run on the same program, changes nothing.
interface AiOutputState {
  workspace: WorkspaceSlot;
  startWorkspace(run: WorkspaceRun): void;
  appendWorkspace(requestId: string | null | undefined, text: string): void;
  finishWorkspace(requestId: string | null | undefined, text?: string | null): void;
  failWorkspace(requestId: string | null | undefined, error?: string | null): void;
  /** Ends the running run as stopped; its request id, or null when none runs. */
  stopWorkspace(): string | null;
  setWorkspaceOutput(output: string): void;
  clearWorkspace(): void;
}

export const useAiOutputStore = create<AiOutputState>()((set, get) => ({
  workspace: {
    generating: false,
    output: '',
    mode: 'snippet',
    action: '续写',
    reviseRange: null,
    chapterId: null,
    error: null,
    requestId: null,
    projectId: null,
    holder: '',
  },
  startWorkspace: ({ requestId, mode, action, reviseRange, chapterId, projectId, holder }) =>
    set({
      workspace: {
        generating: true,
        output: '',
        mode,
        action,
        reviseRange: reviseRange ?? null,
        chapterId: chapterId ?? null,
        error: null,
        requestId,
        projectId: projectId ?? null,
        holder: holder ?? '',
      },
    }),
  // Text after a finish or failure belongs to no run and is dropped.
  appendWorkspace: (requestId, text) =>
    set((s) => (runs(s.workspace, requestId) ? { workspace: { ...s.workspace, output: s.workspace.output + text } } : s)),
  finishWorkspace: (requestId, text) =>
    set((s) =>
      runs(s.workspace, requestId)
        ? {
            workspace: {
              ...s.workspace,
              generating: false,
              output: typeof text === 'string' && text !== '' ? text : s.workspace.output,
              error: null,
            },
          }
        : s,
    ),
  // The stream's error event and the command's rejection both report one
  // failure; the first one ends the run and names it.
  failWorkspace: (requestId, error) =>
    set((s) => (runs(s.workspace, requestId) ? { workspace: failed(s.workspace, error) } : s)),
  stopWorkspace: () => stopRun(get().workspace, (workspace) => set({ workspace })),
  setWorkspaceOutput: (output) => set((s) => ({ workspace: { ...s.workspace, output } })),
  clearWorkspace: () => set((s) => ({ workspace: { ...s.workspace, output: '', generating: false, error: null } })),
}));

/** "ai://stream" and "ai://chapter-stream" feed the run they name. */
export function applyWorkspaceStream(p: StreamPayload | null | undefined): void {
  const s = useAiOutputStore.getState();
  if (!p) return;
  if (p.kind === 'delta') s.appendWorkspace(p.requestId, p.text ?? '');
  else if (p.kind === 'done') s.finishWorkspace(p.requestId, p.text || null);
  else if (p.kind === 'error') s.failWorkspace(p.requestId, p.text ?? null);
}

export type CandidatesStatus = 'idle' | 'running' | 'stopping' | 'finished' | 'error';

/** One "ai://chapter-candidates" payload; every page hears the one run of the program, named by its request id. */
export type CandidatesProgress = BookGenProgress;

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
  /** The request id of the run this page started: only its events and answers change the state. */
  requestId: string | null;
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
  requestId: null,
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
