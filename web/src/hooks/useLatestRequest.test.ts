import { describe, expect, it } from 'vitest';
import { deferred } from '../test/fakeTransport';
import { latestRequests } from './useLatestRequest';

describe('the stale-answer guard', () => {
  it('passes on only the newest request, whether it answers or fails', async () => {
    const latest = latestRequests();
    const seen: string[] = [];
    const [a, b, c] = [deferred<string>(), deferred<string>(), deferred<string>()];
    latest(a.promise, (v) => seen.push(`a:${v}`), () => seen.push('a failed'));
    latest(b.promise, (v) => seen.push(`b:${v}`), () => seen.push('b failed'));
    b.resolve('新');
    a.reject(new Error('旧'));
    await Promise.allSettled([a.promise, b.promise]);
    await Promise.resolve();
    expect(seen).toEqual(['b:新']);

    latest(c.promise, () => seen.push('c'), (e) => seen.push(`c failed: ${String(e)}`));
    c.reject('断了');
    await c.promise.catch(() => {});
    await Promise.resolve();
    expect(seen).toEqual(['b:新', 'c failed: 断了']);
  });

  it('drops the answer of a request made before `drop`', async () => {
    const latest = latestRequests();
    const seen: string[] = [];
    const d = deferred<string>();
    latest(d.promise, (v) => seen.push(v));
    latest.drop();
    d.resolve('旧文本的结果');
    await d.promise;
    await Promise.resolve();
    expect(seen).toEqual([]);
  });
});
