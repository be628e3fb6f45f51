import { create } from 'zustand';
import type { StreamPayload } from '../../api/types';

export interface WorkspaceSlot {
  generating: boolean;
  output: string;
  mode: string;
  action: string;
  reviseRange: unknown;
  chapterId: number | null;
  /** Why the last run broke off; its output is then only the part received before. */
  error: string | null;
}

/** The failure text when neither the stream nor the command named one. */
export const BROKEN_OFF = '生成中断';

// The assistant panel's streamed output; it outlives the panel, so a run goes
// on while the user looks at another page.
interface AiOutputState {
  workspace: WorkspaceSlot;
  startWorkspace(run: { mode: string; action: string; reviseRange?: unknown; chapterId?: number | null }): void;
  appendWorkspace(text: string): void;
  finishWorkspace(text?: string | null): void;
  failWorkspace(error?: string | null): void;
  setWorkspaceOutput(output: string): void;
  clearWorkspace(): void;
}

export const useAiOutputStore = create<AiOutputState>()((set) => ({
  workspace: { generating: false, output: '', mode: 'snippet', action: '续写', reviseRange: null, chapterId: null, error: null },
  startWorkspace: ({ mode, action, reviseRange, chapterId }) =>
    set({
      workspace: {
        generating: true,
        output: '',
        mode,
        action,
        reviseRange: reviseRange ?? null,
        chapterId: chapterId ?? null,
        error: null,
      },
    }),
  // Text after a finish or failure belongs to no run and is dropped.
  appendWorkspace: (text) =>
    set((s) => (s.workspace.generating ? { workspace: { ...s.workspace, output: s.workspace.output + text } } : s)),
  finishWorkspace: (text) =>
    set((s) => ({
      workspace: {
        ...s.workspace,
        generating: false,
        output: typeof text === 'string' && text !== '' ? text : s.workspace.output,
        error: null,
      },
    })),
  // The stream's error event and the command's rejection both report one
  // failure; the first one ends the run and names it.
  failWorkspace: (error) =>
    set((s) =>
      s.workspace.generating
        ? { workspace: { ...s.workspace, generating: false, error: error?.trim() || BROKEN_OFF } }
        : s,
    ),
  setWorkspaceOutput: (output) => set((s) => ({ workspace: { ...s.workspace, output } })),
  clearWorkspace: () => set((s) => ({ workspace: { ...s.workspace, output: '', generating: false, error: null } })),
}));

/** "ai://stream" and "ai://chapter-stream" feed the workspace slot. */
export function applyWorkspaceStream(p: StreamPayload | null | undefined): void {
  const s = useAiOutputStore.getState();
  if (!p) return;
  if (p.kind === 'delta') s.appendWorkspace(p.text ?? '');
  else if (p.kind === 'done') s.finishWorkspace(p.text || null);
  else if (p.kind === 'error') s.failWorkspace(p.text ?? null);
}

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
