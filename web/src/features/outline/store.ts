import { create } from 'zustand';
import type { StreamPayload } from '../../api/types';
import { failed, runs, stopRun, STOPPED, type RunSlot } from '../../store/streamRun';

export interface OutlineSlot extends RunSlot {
  output: string;
  /**
   * Whether the text is the last run's: a new run keeps the outline before it
   * on show until its own first piece arrives.
   */
  received: boolean;
}

/** The error of a run the writer stopped. */
export const OUTLINE_STOPPED = STOPPED;

// The outline page's streamed draft; it outlives the page, so a run goes on
// while the user looks elsewhere.
interface OutlineOutputState {
  outline: OutlineSlot;
  /** Whether the outline page is on screen: its failures are told there. */
  viewing: boolean;
  startOutline(requestId: string): void;
  appendOutline(requestId: string | null | undefined, text: string): void;
  finishOutline(requestId: string | null | undefined): void;
  failOutline(requestId: string | null | undefined, error?: string | null): void;
  /** Ends the running run as stopped; its request id, or null when none runs. */
  stopOutline(): string | null;
  setOutlineOutput(output: string): void;
  setViewing(viewing: boolean): void;
}

export const useOutlineOutputStore = create<OutlineOutputState>()((set, get) => ({
  outline: { generating: false, output: '', error: null, requestId: null, received: false },
  viewing: false,
  startOutline: (requestId) =>
    set((s) => ({ outline: { generating: true, output: s.outline.output, error: null, requestId, received: false } })),
  appendOutline: (requestId, text) =>
    set((s) =>
      runs(s.outline, requestId)
        ? { outline: { ...s.outline, output: (s.outline.received ? s.outline.output : '') + text, received: true } }
        : s,
    ),
  // A run that finished without a piece wrote nothing: its outline is empty.
  finishOutline: (requestId) =>
    set((s) =>
      runs(s.outline, requestId)
        ? { outline: { ...s.outline, generating: false, error: null, output: s.outline.received ? s.outline.output : '', received: true } }
        : s,
    ),
  failOutline: (requestId, error) => set((s) => (runs(s.outline, requestId) ? { outline: failed(s.outline, error) } : s)),
  stopOutline: () => stopRun(get().outline, (outline) => set({ outline })),
  setOutlineOutput: (output) => set((s) => ({ outline: { ...s.outline, output, received: true } })),
  setViewing: (viewing) => set({ viewing }),
}));

/** "ai://outline-stream" feeds the run it names; its "done" text is not used. */
export function applyOutlineStream(p: StreamPayload | null | undefined): void {
  const s = useOutlineOutputStore.getState();
  if (!p) return;
  if (p.kind === 'delta') s.appendOutline(p.requestId, p.text ?? '');
  else if (p.kind === 'done') s.finishOutline(p.requestId);
  else if (p.kind === 'error') s.failOutline(p.requestId, p.text ?? null);
}
