import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CardBuilder, distanceToView, isFling } from './cardBuilder';

// A scroller of `count` boxes `size` px high, its view `view` px high.
function list(count: number, size = 400, view = 800) {
  const root = { scrollTop: 0, clientHeight: view, children: [] as unknown[], getBoundingClientRect: () => ({ top: 0 }) };
  root.children = Array.from({ length: count }, (_, i) => ({
    i,
    getBoundingClientRect: () => ({ top: i * size - root.scrollTop, bottom: (i + 1) * size - root.scrollTop }),
  }));
  return root;
}

function setUp(count: number) {
  const root = list(count);
  const builder = new CardBuilder();
  const built: number[] = [];
  builder.setRoot(root as unknown as HTMLElement);
  for (const box of root.children) builder.add(box as Element, () => built.push((box as { i: number }).i));
  // A built card tells the builder when it has rendered.
  const finish = () => {
    for (const i of built) builder.remove(root.children[i] as Element);
  };
  const scrollTo = (top: number) => {
    root.scrollTop = top;
    builder.scrolled();
  };
  return { root, builder, built, finish, scrollTo };
}

describe('card builder', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] }));
  afterEach(() => vi.useRealTimers());

  it('builds the opening view and what lies ahead at once, then one card a task, nearest first', () => {
    const { built, finish, scrollTo } = setUp(40);
    vi.advanceTimersByTime(0);
    // The view, 0–800, and 800 px ahead: boxes 0–4 (box 4 starts at 1600).
    expect(built).toEqual([0, 1, 2, 3, 4]);
    finish();
    vi.advanceTimersByTime(1000);
    // The view 4100–4900: boxes 10–12 in it, 9 100 px above, 13 300 px below.
    scrollTo(4100);
    vi.advanceTimersByTime(0);
    expect(built.slice(5)).toEqual([10]);
    // Until the card has rendered the next waits.
    vi.advanceTimersByTime(1000);
    expect(built.slice(5)).toEqual([10]);
    finish();
    vi.advanceTimersByTime(0);
    expect(built.slice(5)).toEqual([10, 11]);
    finish();
    vi.advanceTimersByTime(0);
    finish();
    vi.advanceTimersByTime(0);
    finish();
    vi.advanceTimersByTime(0);
    expect(built.slice(5)).toEqual([10, 11, 12, 9, 13]);
  });

  it('builds nothing while the list is flung, and the cards where it comes to rest after', () => {
    const { built, finish, scrollTo } = setUp(200);
    vi.advanceTimersByTime(0);
    finish();
    const opened = built.length;
    vi.advanceTimersByTime(1000);
    // A first step after a rest may be a jump the writer wants to see: one card.
    scrollTo(600);
    vi.advanceTimersByTime(0);
    finish();
    expect(built.length).toBe(opened + 1);
    for (let top = 1200; top <= 30100; top += top === 30000 ? 100 : 600) {
      vi.advanceTimersByTime(16);
      scrollTo(top);
    }
    expect(built.length).toBe(opened + 1);
    vi.advanceTimersByTime(200);
    expect(built.slice(opened + 1)).toEqual([75]);
  });

  it('lets the next card start when one waited for is gone, and never builds a card twice', () => {
    const { root, builder, built, finish, scrollTo } = setUp(40);
    vi.advanceTimersByTime(0);
    finish();
    vi.advanceTimersByTime(1000);
    scrollTo(8100);
    vi.advanceTimersByTime(0);
    expect(built.at(-1)).toBe(20);
    builder.remove(root.children[20] as Element);
    vi.advanceTimersByTime(0);
    expect(built.slice(-2)).toEqual([20, 21]);
    expect(new Set(built).size).toBe(built.length);
  });
});

describe('card builder rules', () => {
  it.each([
    // dy, dt, since, view, fling
    [600, 16, 0, 800, true],
    [-600, 16, 0, 800, true],
    [100, 16, 0, 800, true],
    [40, 16, 0, 800, false],
    [600, 16, 200, 800, false],
    [5000, 1000, 0, 800, false],
    [600, 0, 0, 800, false],
  ])('a step of %i px in %i ms, %i ms ago, past a view of %i px: fling %s', (dy, dt, since, view, fling) => {
    expect(isFling(dy, dt, since, view)).toBe(fling);
  });

  it.each([
    [0, 400, 800, 0],
    [-400, 0, 800, 0],
    [-900, -100, 800, 100],
    [900, 1300, 800, 100],
    [800, 1200, 800, 0],
  ])('the span %i–%i px lies from a view of %i px by %i px', (top, bottom, height, gap) => {
    expect(distanceToView(top, bottom, height)).toBe(gap);
  });
});
