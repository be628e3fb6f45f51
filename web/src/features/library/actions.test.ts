import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../api/invoke';
import { deferred, fakeTransport, recordingFeedback } from '../../test/fakeTransport';
import { generateCover, listWorks, requestWorksEarly, stopWaits, worksAtHand } from './actions';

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

describe('the AI cover', () => {
  it('goes under a request id that 停止 cancels, and says what became of it', async () => {
    const held = deferred();
    const fake = fakeTransport({ generate_project_cover: () => held.promise, cancel_ai_request: () => null });
    setTransport(fake.transport);
    const fb = recordingFeedback();
    let started = '';
    const made = generateCover(7, '', (id) => (started = id), fb.feedback);
    expect(fake.calls[0]).toEqual({ cmd: 'generate_project_cover', args: { projectId: 7, requestId: started } });
    stopWaits(null, started);
    expect(fake.calls[1]).toEqual({ cmd: 'cancel_ai_request', args: { requestId: started } });
    held.reject({ code: 'CANCELLED', message: '已取消' });
    await expect(made).resolves.toBe(false);
    expect(fb.messages.filter(([level]) => level !== 'loading')).toEqual([['info', '已停止 AI 封面生成，封面未改动']]);

    const failing = fakeTransport({ generate_project_cover: () => Promise.reject({ code: 'INTERNAL', message: '出图失败（HTTP 500）' }) });
    setTransport(failing.transport);
    const fb2 = recordingFeedback();
    await expect(generateCover(7, ' 雨夜 ', () => {}, fb2.feedback)).resolves.toBe(false);
    expect(fb2.messages.filter(([level]) => level !== 'loading')).toEqual([['error', 'AI 封面生成失败：出图失败（HTTP 500）']]);
  });
});
