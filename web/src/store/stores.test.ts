import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../api/invoke';
import { setFeedback } from '../lib/feedback';
import { deferred } from '../test/fakeTransport';
import { useActiveJobsStore } from './activeJobs';
import { useChapterStore } from './chapter';
import { useJobSlotStore } from './jobSlot';
import { useBookGenStore, useSummaryGenStore } from './progress';

afterEach(() => {
  setTransport(null);
  setFeedback(null);
});

describe('job slots', () => {
  it('a second run of a running key is refused and tokens count up', async () => {
    const gate = deferred<string>();
    let runs = 0;
    const job = () => {
      runs++;
      return gate.promise;
    };
    const s = useJobSlotStore.getState();
    const first = s.run('img:1', job);
    const second = s.run('img:1', job);
    expect(useJobSlotStore.getState().running['img:1']).toBe(true);
    gate.resolve('ok');
    await Promise.all([first, second]);
    expect(runs).toBe(1);
    expect(useJobSlotStore.getState().results['img:1']).toEqual({ ok: true, value: 'ok', token: 1 });
    expect(useJobSlotStore.getState().running['img:1']).toBe(false);

    await s.run('img:1', () => Promise.reject({ code: 'CANCELLED', message: '已取消' }));
    expect(useJobSlotStore.getState().results['img:1']).toEqual({ ok: false, error: { code: 'CANCELLED', message: '已取消' }, token: 2 });
    s.clear('img:1');
    expect(useJobSlotStore.getState().results['img:1']).toBeUndefined();
    await s.run('img:1', async () => 3);
    expect(useJobSlotStore.getState().results['img:1'].token).toBe(3);
  });
});



describe('small stores', () => {
  it('progress stores share a shape but not their state', () => {
    const b = useBookGenStore.getState();
    b.setProgress({ current: 2, total: 10, title: '第二章' });
    b.markFailed();
    b.markFailed();
    expect(useBookGenStore.getState()).toMatchObject({ running: true, current: 2, total: 10, title: '第二章', failed: 2 });
    expect(useSummaryGenStore.getState().running).toBe(false);
    b.reset();
    expect(useBookGenStore.getState()).toMatchObject({ running: false, current: 0, total: 0, title: '', failed: 0 });
  });

  it('patchChapter merges into the list and the open chapter', () => {
    const c = useChapterStore.getState();
    const ch = (id: number) => ({ id, project_id: 1, title: `章${id}`, volume: '', content: '', outline: '', order_index: id, word_count: 0, summary: '', created_at: '', updated_at: '' });
    c.setChapters([ch(1), ch(2)]);
    c.setCurrentChapter(ch(2));
    c.patchChapter(2, { content: '正文', word_count: 2 });
    c.patchChapter(1, { title: '新题' });
    const s = useChapterStore.getState();
    expect(s.chapters.map((x) => [x.title, x.word_count])).toEqual([['新题', 0], ['章2', 2]]);
    expect(s.currentChapter).toMatchObject({ id: 2, content: '正文', title: '章2' });
  });

  it('active jobs begin and end by key', () => {
    const a = useActiveJobsStore.getState();
    a.begin('vid:3');
    a.begin('img:3');
    a.end('vid:3');
    a.end('nothing');
    expect(useActiveJobsStore.getState().active).toEqual({ 'img:3': true });
  });
});

