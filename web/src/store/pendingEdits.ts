// Editors with unsaved text register here, so that the shell can have their
// saves under way before the window closes or hides.

type Flush = () => Promise<unknown>;

const flushes = new Set<Flush>();

/** Registers an editor's flush; the returned function removes it. */
export function registerPendingEdits(flush: Flush): () => void {
  const entry: Flush = () => flush();
  flushes.add(entry);
  return () => {
    flushes.delete(entry);
  };
}

/**
 * Starts every registered flush at once and resolves when all have settled,
 * or after `limitMs` at the latest: a back end that does not answer must not
 * keep the window from closing.
 */
export function flushPendingEdits(limitMs = 3000): Promise<void> {
  const all = Promise.allSettled([...flushes].map((f) => f())).then(() => undefined);
  return new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, limitMs);
    void all.then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}
