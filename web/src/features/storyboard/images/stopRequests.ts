// Stops asked for chapter-wide jobs (images, videos, dubbing), by job key, so
// the job's own code can tell a stopped run from a finished one when its
// command returns, and a job that has not sent its command yet need not send it.
const requested = new Set<string>();

/** Marks the job as stopping and sends its cancel; a failing cancel changes nothing here. */
export function requestStop(key: string, cancel: () => Promise<unknown>): void {
  requested.add(key);
  try {
    cancel().catch(() => {});
  } catch {
    /* the job ends by itself */
  }
}

export function isStopRequested(key: string): boolean {
  return requested.has(key);
}

/** Forgets the request and tells whether there was one. */
export function takeStopRequest(key: string): boolean {
  return requested.delete(key);
}
