import { create } from 'zustand';
import type { StreamPayload } from '../../api/types';

export interface OutlineSlot {
  generating: boolean;
  output: string;
  /** Why the last run broke off; its text then ends where the break came. */
  error: string | null;
  /** The run's request id: another run's events (another page's too) change nothing. */
  requestId: string | null;
}

// The outline page's streamed draft; it outlives the page, so a run goes on
// while the user looks elsewhere.
interface OutlineOutputState {
  outline: OutlineSlot;
  startOutline(requestId: string): void;
  appendOutline(requestId: string | null | undefined, text: string): void;
  finishOutline(requestId: string | null | undefined): void;
  failOutline(requestId: string | null | undefined, error?: string | null): void;
  setOutlineOutput(output: string): void;
}

const runs = (o: OutlineSlot, requestId: string | null | undefined) =>
  o.generating && !!requestId && o.requestId === requestId;

export const useOutlineOutputStore = create<OutlineOutputState>()((set) => ({
  outline: { generating: false, output: '', error: null, requestId: null },
  startOutline: (requestId) => set({ outline: { generating: true, output: '', error: null, requestId } }),
  appendOutline: (requestId, text) =>
    set((s) => (runs(s.outline, requestId) ? { outline: { ...s.outline, output: s.outline.output + text } } : s)),
  finishOutline: (requestId) =>
    set((s) => (runs(s.outline, requestId) ? { outline: { ...s.outline, generating: false, error: null } } : s)),
  // The stream's error event and the command's rejection report one failure;
  // the first one ends the run and names it.
  failOutline: (requestId, error) =>
    set((s) =>
      runs(s.outline, requestId)
        ? { outline: { ...s.outline, generating: false, error: error?.trim() || '生成中断' } }
        : s,
    ),
  setOutlineOutput: (output) => set((s) => ({ outline: { ...s.outline, output } })),
}));

/** "ai://outline-stream" feeds the run it names; its "done" text is not used. */
export function applyOutlineStream(p: StreamPayload | null | undefined): void {
  const s = useOutlineOutputStore.getState();
  if (!p) return;
  if (p.kind === 'delta') s.appendOutline(p.requestId, p.text ?? '');
  else if (p.kind === 'done') s.finishOutline(p.requestId);
  else if (p.kind === 'error') s.failOutline(p.requestId, p.text ?? null);
}
