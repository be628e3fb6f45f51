import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPendingEdits, registerPendingEdits } from './pendingEdits';

afterEach(() => vi.useRealTimers());

describe('pending edits', () => {
  it('starts every flush at once and waits for all, but no longer than the limit', async () => {
    vi.useFakeTimers();
    const started: string[] = [];
    let finish = () => {};
    const a = registerPendingEdits(async () => void started.push('a'));
    const b = registerPendingEdits(() => {
      started.push('b');
      return new Promise<void>((r) => (finish = r));
    });
    let done = false;
    void flushPendingEdits(1000).then(() => (done = true));
    expect(started).toEqual(['a', 'b']);
    await vi.advanceTimersByTimeAsync(999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);

    b();
    done = false;
    void flushPendingEdits(1000).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
    expect(started).toEqual(['a', 'b', 'a']);
    a();
    finish();
  });
});
