import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../api/invoke';
import { fakeTransport } from '../../test/fakeTransport';
import { listWorks, requestWorksEarly, worksAtHand } from './actions';

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

describe('the bookshelf read sent before the first render', () => {
  it('is taken once, by an unfiltered read that comes soon enough', async () => {
    let n = 0;
    const fake = fakeTransport({ list_projects: () => [{ id: ++n }] });
    setTransport(fake.transport);
    requestWorksEarly();
    await expect(listWorks('')).resolves.toEqual([{ id: 1 }]);
    await expect(listWorks('')).resolves.toEqual([{ id: 2 }]);
    // A search never gets the unfiltered list.
    requestWorksEarly();
    await expect(listWorks('雾')).resolves.toEqual([{ id: 4 }]);
    expect(fake.calls.map((c) => c.args)).toEqual([{}, {}, {}, { search: '雾' }]);
    // Too old: read afresh.
    vi.useFakeTimers();
    requestWorksEarly();
    vi.advanceTimersByTime(6000);
    await expect(listWorks('')).resolves.toEqual([{ id: 6 }]);
  });

  it('waits for the works at most so long, and hands them to the first render once', async () => {
    let answer!: (works: unknown[]) => void;
    const fake = fakeTransport({ list_projects: () => new Promise((r) => (answer = r)) });
    setTransport(fake.transport);
    vi.useFakeTimers();
    let waited = false;
    void requestWorksEarly(150).then(() => (waited = true));
    expect(worksAtHand()).toBeNull();
    await vi.advanceTimersByTimeAsync(150);
    expect(waited).toBe(true);
    answer([{ id: 1 }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(worksAtHand()).toEqual([{ id: 1 }]);
    // Taken: the bookshelf's next read asks again.
    expect(worksAtHand()).toBeNull();
    void listWorks('');
    expect(fake.calls).toHaveLength(2);
  });
});
