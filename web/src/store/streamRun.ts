// What every streamed AI run's slot has (the assistant panel's, the outline
// page's), and the changes that end a run the same way in each.

/** The failure text when neither the stream nor the command named one. */
export const BROKEN_OFF = '生成中断';
/** The error of a run the writer stopped. */
export const STOPPED = '已停止';

export interface RunSlot {
  generating: boolean;
  /** Why the last run broke off; its text then ends where the break came. */
  error: string | null;
  /** The run's request id: another run's events (another page's too) change nothing. */
  requestId: string | null;
}

/** Whether the slot is running the run of this id. */
export const runs = (slot: RunSlot, requestId: string | null | undefined) =>
  slot.generating && !!requestId && slot.requestId === requestId;

/**
 * The slot after its run failed with `error`. The stream's error event and
 * the command's rejection report one failure: a store ends only the run that
 * `runs`, so the first one names it.
 */
export const failed = <S extends RunSlot>(slot: S, error?: string | null): S => ({
  ...slot,
  generating: false,
  error: error?.trim() || BROKEN_OFF,
});

/**
 * Ends the running run as stopped by handing `put` the stopped slot; the
 * run's request id, or null when none runs.
 */
export function stopRun<S extends RunSlot>(slot: S, put: (stopped: S) => void): string | null {
  if (!slot.generating) return null;
  put({ ...slot, generating: false, error: STOPPED });
  return slot.requestId;
}
