// Builds a long list's cards as they come near the view. A card costs tens of
// milliseconds to build, so building every card a flung list passes would
// hold each of its frames that long: while the list is flung nothing is
// built, and once it slows the cards near the view are built one a task,
// nearest first, with the page's frames in between. The cards that fill the
// opening view come at once.

/** How far beyond the view (px) a card is built ahead. */
const AHEAD = 800;
/** A scroll step this long ago (ms) has ended the motion. */
const REST_MS = 150;
/** Faster than a view's height in this time (ms) is a fling. */
const FLING_MS = 300;

/** Whether the last scroll step, dy px in dt ms and sinceMs ago, is part of a fling past a view viewHeight px high. */
export function isFling(dy: number, dt: number, sinceMs: number, viewHeight: number): boolean {
  return sinceMs < REST_MS && dt > 0 && dt < REST_MS && Math.abs(dy) * FLING_MS > viewHeight * dt;
}

/** How far (px) the span [top, bottom) lies from the view [0, height): 0 when they meet. */
export function distanceToView(top: number, bottom: number, height: number): number {
  return bottom < 0 ? -bottom : top > height ? top - height : 0;
}

/**
 * The builds of one list's cards. A card's box is a child of the list's
 * scroller, in order; it is added while unbuilt and removed once built or
 * gone, and its build is called when its turn comes.
 */
export class CardBuilder {
  private root: HTMLElement | null = null;
  private readonly waiting = new Map<Element, () => void>();
  private readonly pending = new Set<Element>();
  private opening = true;
  private last = { top: 0, at: -Infinity, dy: 0, dt: Infinity };
  private timer: ReturnType<typeof setTimeout> | undefined;
  private resize: ResizeObserver | undefined;

  /** The scroller; a change of its size (shown again, a taller window) may bring cards near. */
  setRoot(root: HTMLElement | null): void {
    this.resize?.disconnect();
    this.root = root;
    if (root && typeof ResizeObserver !== 'undefined') {
      this.resize = new ResizeObserver(() => this.schedule(0));
      this.resize.observe(root);
    }
    this.schedule(0);
  }

  add(box: Element, build: () => void): void {
    this.waiting.set(box, build);
    this.schedule(0);
  }

  /** The card of `box` is built, or gone: the next one may start. */
  remove(box: Element): void {
    this.waiting.delete(box);
    if (this.pending.delete(box) && this.pending.size === 0) this.schedule(0);
  }

  /** From the scroller's scroll events. */
  scrolled(): void {
    if (!this.root) return;
    const now = performance.now();
    const top = this.root.scrollTop;
    this.last = { top, at: now, dy: top - this.last.top, dt: now - this.last.at };
    this.schedule(0);
  }

  dispose(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    this.resize?.disconnect();
    this.root = null;
  }

  private schedule(ms: number): void {
    if (this.timer !== undefined) return;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.next();
    }, ms);
  }

  private next(): void {
    const root = this.root;
    if (!root || this.pending.size > 0 || this.waiting.size === 0) return;
    const height = root.clientHeight;
    const since = performance.now() - this.last.at;
    if (isFling(this.last.dy, this.last.dt, since, height)) {
      this.schedule(REST_MS - since);
      return;
    }
    if (height === 0) return;
    const near = this.nearCards(root);
    if (near.length === 0) return;
    const take = this.opening ? near : near.slice(0, 1);
    this.opening = false;
    for (const box of take) {
      const build = this.waiting.get(box)!;
      this.waiting.delete(box);
      this.pending.add(box);
      build();
    }
  }

  /** The unbuilt cards within AHEAD of the view, nearest first. */
  private nearCards(root: HTMLElement): Element[] {
    const cards = root.children;
    const top = root.getBoundingClientRect().top;
    const height = root.clientHeight;
    // The boxes are in order: a binary search finds the first one near the view
    // without measuring every card above it.
    let lo = 0;
    let hi = cards.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (cards[mid].getBoundingClientRect().bottom - top >= -AHEAD) hi = mid;
      else lo = mid + 1;
    }
    const found: Array<{ box: Element; gap: number }> = [];
    for (let i = lo; i < cards.length; i++) {
      const r = cards[i].getBoundingClientRect();
      if (r.top - top > height + AHEAD) break;
      if (this.waiting.has(cards[i])) found.push({ box: cards[i], gap: distanceToView(r.top - top, r.bottom - top, height) });
    }
    return found.sort((a, b) => a.gap - b.gap).map((f) => f.box);
  }
}
