import { create } from 'zustand';

export interface WorkspaceSlot {
  generating: boolean;
  output: string;
  mode: string;
  action: string;
  reviseRange: unknown;
  chapterId: number | null;
}

export interface OutlineSlot {
  generating: boolean;
  output: string;
}

interface AiOutputState {
  workspace: WorkspaceSlot;
  outline: OutlineSlot;
  startWorkspace(run: { mode: string; action: string; reviseRange?: unknown; chapterId?: number | null }): void;
  appendWorkspace(text: string): void;
  finishWorkspace(text?: string | null): void;
  failWorkspace(): void;
  setWorkspaceOutput(output: string): void;
  clearWorkspace(): void;
  startOutline(): void;
  appendOutline(text: string): void;
  finishOutline(): void;
  failOutline(): void;
  setOutlineOutput(output: string): void;
}

export const useAiOutputStore = create<AiOutputState>()((set) => ({
  workspace: { generating: false, output: '', mode: 'snippet', action: '续写', reviseRange: null, chapterId: null },
  outline: { generating: false, output: '' },
  startWorkspace: ({ mode, action, reviseRange, chapterId }) =>
    set({
      workspace: { generating: true, output: '', mode, action, reviseRange: reviseRange ?? null, chapterId: chapterId ?? null },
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
      },
    })),
  failWorkspace: () => set((s) => ({ workspace: { ...s.workspace, generating: false } })),
  setWorkspaceOutput: (output) => set((s) => ({ workspace: { ...s.workspace, output } })),
  clearWorkspace: () => set((s) => ({ workspace: { ...s.workspace, output: '', generating: false } })),
  startOutline: () => set({ outline: { generating: true, output: '' } }),
  appendOutline: (text) =>
    set((s) => (s.outline.generating ? { outline: { ...s.outline, output: s.outline.output + text } } : s)),
  finishOutline: () => set((s) => ({ outline: { ...s.outline, generating: false } })),
  failOutline: () => set((s) => ({ outline: { ...s.outline, generating: false } })),
  setOutlineOutput: (output) => set((s) => ({ outline: { ...s.outline, output } })),
}));

export interface StreamPayload {
  kind?: string;
  text?: string;
}

/** "ai://stream" and "ai://chapter-stream" feed the workspace slot. */
export function applyWorkspaceStream(p: StreamPayload | null | undefined): void {
  const s = useAiOutputStore.getState();
  if (!p) return;
  if (p.kind === 'delta') s.appendWorkspace(p.text ?? '');
  else if (p.kind === 'done') s.finishWorkspace(p.text || null);
  else if (p.kind === 'error') s.failWorkspace();
}

/** "ai://outline-stream" feeds the outline slot; its "done" text is not used. */
export function applyOutlineStream(p: StreamPayload | null | undefined): void {
  const s = useAiOutputStore.getState();
  if (!p) return;
  if (p.kind === 'delta') s.appendOutline(p.text ?? '');
  else if (p.kind === 'done') s.finishOutline();
  else if (p.kind === 'error') s.failOutline();
}
