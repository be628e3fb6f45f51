// The arithmetic of a virtual list, apart from React so that it can be tested
// without a browser: item offsets, the items a viewport shows, where to scroll
// so that one item is seen, and the keyboard's moves.

/** Offsets of each item's top; one more entry than items, the last being the total height. */
export function itemOffsets(count: number, height: number | ((index: number) => number)): Float64Array {
  const offsets = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) offsets[i + 1] = offsets[i] + (typeof height === 'number' ? height : height(i));
  return offsets;
}

/** The index of the item that covers `y` (the last item for y past the end; 0 for an empty list). */
export function indexAt(offsets: Float64Array, y: number): number {
  const count = offsets.length - 1;
  if (count <= 0) return 0;
  let lo = 0;
  let hi = count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** Items to render, `end` exclusive: those the viewport shows plus `overscan` on each side. */
export function visibleRange(
  offsets: Float64Array,
  scrollTop: number,
  viewport: number,
  overscan: number,
): { start: number; end: number } {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  const first = indexAt(offsets, Math.max(0, scrollTop));
  const last = indexAt(offsets, Math.max(0, scrollTop + Math.max(viewport, 1) - 1));
  return { start: Math.max(0, first - overscan), end: Math.min(count, last + 1 + overscan) };
}

/** The scroll offset that brings an item fully into view, or null when it is already. */
export function scrollToShow(offsets: Float64Array, index: number, scrollTop: number, viewport: number): number | null {
  const count = offsets.length - 1;
  if (index < 0 || index >= count) return null;
  const top = offsets[index];
  const bottom = offsets[index + 1];
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewport) return Math.max(0, bottom - viewport);
  return null;
}

export type NavKey = 'ArrowUp' | 'ArrowDown' | 'Home' | 'End' | 'PageUp' | 'PageDown';

/** The item a key moves the highlight to, within [0, count). */
export function navigate(key: NavKey, active: number, count: number, perPage: number): number {
  if (count <= 0) return -1;
  const from = active < 0 ? (key === 'ArrowUp' || key === 'PageUp' ? count : -1) : active;
  const page = Math.max(1, perPage);
  const to = {
    ArrowUp: from - 1,
    ArrowDown: from + 1,
    Home: 0,
    End: count - 1,
    PageUp: from - page,
    PageDown: from + page,
  }[key];
  return Math.min(count - 1, Math.max(0, to));
}
