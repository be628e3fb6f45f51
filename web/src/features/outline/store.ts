import { create } from 'zustand';
import type { StreamPayload } from '../../api/types';

export interface OutlineSlot {
  generating: boolean;
  output: string;
  /** Why the last run broke off; its text then ends where the break came. */
  error: string | null;
}

// The outline page's streamed draft; it outlives the page, so a run goes on
// while the user looks elsewhere.
interface OutlineOutputState {
  outline: OutlineSlot;
  startOutline(): void;
  appendOutline(text: string): void;
  finishOutline(): void;
  failOutline(error?: string | null): void;
  setOutlineOutput(output: string): void;
}

export const useOutlineOutputStore = create<OutlineOutputState>()((set) => ({
  outline: { generating: false, output: '', error: null },
  startOutline: () => set({ outline: { generating: true, output: '', error: null } }),
  appendOutline: (text) =>
    set((s) => (s.outline.generating ? { outline: { ...s.outline, output: s.outline.output + text } } : s)),
  finishOutline: () => set((s) => ({ outline: { ...s.outline, generating: false, error: null } })),
  // The stream's error event and the command's rejection report one failure;
  // the first one ends the run and names it.
  failOutline: (error) =>
    set((s) =>
      s.outline.generating ? { outline: { ...s.outline, generating: false, error: error?.trim() || '生成中断' } } : s,
    ),
  setOutlineOutput: (output) => set((s) => ({ outline: { ...s.outline, output } })),
}));

/** "ai://outline-stream" feeds the outline slot; its "done" text is not used. */
export function applyOutlineStream(p: StreamPayload | null | undefined): void {
  const s = useOutlineOutputStore.getState();
  if (!p) return;
  if (p.kind === 'delta') s.appendOutline(p.text ?? '');
  else if (p.kind === 'done') s.finishOutline();
  else if (p.kind === 'error') s.failOutline(p.text ?? null);
}
