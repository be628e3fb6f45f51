import { describe, expect, it } from 'vitest';
import { indexAt, itemOffsets, navigate, scrollToShow, visibleRange } from './virtualRange';

// Headings of 30 px before every fourth item, rows of 34 px: 0,30,64,98,132,162,...
const mixed = itemOffsets(9, (i) => (i % 4 === 0 ? 30 : 34));
const even = itemOffsets(3000, 34);

describe('virtual list ranges', () => {
  it('offsets add up the heights', () => {
    expect([...mixed.slice(0, 6)]).toEqual([0, 30, 64, 98, 132, 162]);
    expect(even[3000]).toBe(102_000);
    expect(itemOffsets(0, 34).length).toBe(1);
  });

  it.each([
    [0, 0],
    [29.5, 0],
    [30, 1],
    [131, 3],
    [132, 4],
    [1e9, 8],
    [-5, 0],
  ])('y %d lies in item %d', (y, i) => {
    expect(indexAt(mixed, y)).toBe(i);
  });

  it.each([
    ['the top', 0, 600, 0, { start: 0, end: 18 }],
    ['the top with overscan', 0, 600, 5, { start: 0, end: 23 }],
    ['a row cut at both edges', 17, 34, 0, { start: 0, end: 2 }],
    ['the middle', 34 * 1500, 340, 2, { start: 1498, end: 1512 }],
    ['the end', 102_000 - 340, 340, 3, { start: 2987, end: 3000 }],
    ['past the end', 200_000, 340, 0, { start: 2999, end: 3000 }],
    ['no height yet', 0, 0, 0, { start: 0, end: 1 }],
  ])('%s', (_, top, viewport, overscan, range) => {
    expect(visibleRange(even, top, viewport, overscan)).toEqual(range);
  });

  it('an empty list renders nothing', () => {
    expect(visibleRange(itemOffsets(0, 34), 0, 600, 5)).toEqual({ start: 0, end: 0 });
  });

  it.each([
    ['already in view', 5, 0, 340, null],
    ['above: its top goes to the top', 10, 680, 340, 340],
    ['below: its bottom goes to the bottom', 40, 0, 340, 34 * 41 - 340],
    ['cut at the bottom edge', 9, 0, 330, 340 - 330],
    ['out of range', 3000, 0, 340, null],
  ])('scrolling to an item %s', (_, index, top, viewport, to) => {
    expect(scrollToShow(even, index, top, viewport)).toBe(to);
  });

  it.each([
    ['ArrowDown', -1, 0],
    ['ArrowUp', -1, 9],
    ['ArrowDown', 9, 9],
    ['ArrowUp', 0, 0],
    ['PageDown', 2, 6],
    ['PageUp', 2, 0],
    ['End', 3, 9],
    ['Home', 7, 0],
  ] as const)('%s from %d goes to %d in ten items, four a page', (key, from, to) => {
    expect(navigate(key, from, 10, 4)).toBe(to);
  });

  it('keys move nowhere in an empty list', () => {
    expect(navigate('ArrowDown', -1, 0, 4)).toBe(-1);
  });
});
