import { afterEach, describe, expect, it } from 'vitest';
import { forgetPress, notePress, pressLostAfterReport, rewriteEnded, rewriteStarted } from './store';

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
