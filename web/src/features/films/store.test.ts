import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../api/invoke';
import { setFeedback } from '../../lib/feedback';
import { deferred, fakeTransport, recordingFeedback } from '../../test/fakeTransport';
import { ensureListening, run, runInOrder, useVariantStore } from './store';

afterEach(() => {
  setTransport(null);
  setFeedback(null);
  useVariantStore.setState({ progress: {}, inflight: {}, finished: 0 });
});

describe('variant runner', () => {
  it('renders once per id, keeps progress while it runs and reports each ending', async () => {
    const answers = new Map<number, ReturnType<typeof deferred>>();
    const fake = fakeTransport({
      generate_variant_film: ({ variantId }) => {
        const d = deferred();
        answers.set(variantId as number, d);
        return d.promise;
      },
    });
    setTransport(fake.transport);
    const fb = recordingFeedback();
    setFeedback(fb.feedback);
    await ensureListening();

    const first = run(1, '甲');
    void run(1, '甲');
    expect(fake.calls.filter((c) => c.cmd === 'generate_variant_film')).toHaveLength(1);
    expect(useVariantStore.getState().inflight).toEqual({ 1: true });
    fake.emit('film://variant-progress', { variantId: 1, taskId: 9, phase: 'mux', current: 1, total: 3 });
    expect(useVariantStore.getState().progress[1]).toMatchObject({ phase: 'mux', current: 1 });
    fake.emit('film://variant-progress', { variantId: 1, taskId: 9, phase: 'done', current: 0, total: 0 });
    expect(useVariantStore.getState().finished).toBe(1);

    await Promise.resolve();
    answers.get(1)!.resolve({ id: 9, notice: '转场已缩短到 0.4 秒' });
    await first;
    expect(useVariantStore.getState()).toMatchObject({ inflight: {}, progress: {}, finished: 2 });

    const cancelled = run(2, '乙');
    const failed = run(3, '丙');
    await Promise.resolve();
    answers.get(2)!.reject({ code: 'CANCELLED', message: '已取消' });
    answers.get(3)!.reject({ code: 'INTERNAL', message: 'ffmpeg 失败' });
    await Promise.all([cancelled, failed]);
    expect(fb.messages).toEqual([
      ['success', '变体「甲」成片完成'],
      ['warning', '变体「甲」：转场已缩短到 0.4 秒'],
      ['info', '变体「乙」已取消'],
      ['error', '变体「丙」：ffmpeg 失败'],
    ]);
    expect(useVariantStore.getState().finished).toBe(4);
  });

  it('sends the next variant only once the back end queued the previous one', async () => {
    const queued = new Set<number>();
    const fake = fakeTransport({
      generate_variant_film: ({ variantId }) => {
        setTimeout(() => queued.add(variantId as number), 200);
        return new Promise(() => {});
      },
      list_variant_films: () => [1, 2].map((id) => ({ variant: { id }, queue_state: queued.has(id) ? 'queued' : 'idle' })),
    });
    setTransport(fake.transport);
    setFeedback(recordingFeedback().feedback);
    await runInOrder(5, [
      { id: 1, name: '甲' },
      { id: 2, name: '乙' },
    ]);
    const sent = fake.calls.filter((c) => c.cmd === 'generate_variant_film').map((c) => c.args.variantId);
    expect(sent).toEqual([1, 2]);
    const firstSecond = fake.calls.findIndex((c) => c.cmd === 'generate_variant_film' && c.args.variantId === 2);
    const polls = fake.calls.slice(0, firstSecond).filter((c) => c.cmd === 'list_variant_films');
    expect(polls.length).toBeGreaterThan(1);
    expect(queued.has(1)).toBe(true);
  });
});
