/** A loader that runs at most once per `gapMs`. */
export function throttled(loader: () => unknown, gapMs = 1000, now: () => number = Date.now): () => void {
  let last = -Infinity;
  return () => {
    const t = now();
    if (t - last < gapMs) return;
    last = t;
    loader();
  };
}
