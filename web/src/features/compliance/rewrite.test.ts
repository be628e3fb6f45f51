import { afterEach, describe, expect, it } from 'vitest';
import { forgetPress, notePress, pressLostAfterReport, rangeFresh, rewriteEnded, rewriteStarted } from './rewrite';

describe('a hit is fresh', () => {
  it.each([
    ['where it was, nothing on screen', '这是最好的面霜', 2, 4, '最好', null, true],
    ['where it was, the same text on screen', '这是最好的面霜', 2, 4, '最好', '这是最好的面霜', true],
    ['stored with CR LF, shown with LF', '开场。\r\n这是最好的', 7, 9, '最好', '开场。\n这是最好的', true],
    ['after an emoji, by UTF-16 offsets', '😀最好', 2, 4, '最好', '😀最好', true],
    ['not when the stored text moved', 'X这是最好的面霜', 2, 4, '最好', null, false],
    ['not when the text on screen was edited', '这是最好的面霜', 2, 4, '最好', '这是最好的面霜呀', false],
    ['not when the offsets run past the text', '最好', 1, 5, '好', null, false],
  ])('%s', (_what, stored, start, end, matched, shown, fresh) => {
    expect(rangeFresh(stored, start, end, matched, shown)).toBe(fresh);
  });
});

describe('a press on a rewrite button lost under a rebuilt list', () => {
  afterEach(() => forgetPress());

  it('is told once, only when the button is gone, nothing runs and the press is recent', () => {
    const button = { isConnected: true };
    notePress(button, 1000);
    expect(pressLostAfterReport(1500)).toBe(false); // still on screen: its click arrives
    button.isConnected = false;
    rewriteStarted();
    expect(pressLostAfterReport(1600)).toBe(false); // a rewrite runs: the press started it
    rewriteEnded();
    expect(pressLostAfterReport(1700)).toBe(true);
    expect(pressLostAfterReport(1800)).toBe(false);
  });

  it('forgets a press older than three seconds', () => {
    notePress({ isConnected: false }, 1000);
    expect(pressLostAfterReport(4000)).toBe(false);
    // Forgotten, not merely skipped.
    expect(pressLostAfterReport(4001)).toBe(false);
  });
});
