import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../api/invoke';
import type { Chapter } from '../api/types';
import { deferred, fakeTransport } from '../test/fakeTransport';
import { chapterRow } from '../test/rows';
import { useCurrentWorkStore } from './currentWork';
import { chapterText, chapterTextMark, claimChapterList, FIRST_CHAPTERS, openChapterList, requestChapterList, useChapterStore } from './chapter';

const ch = chapterRow;

afterEach(() => {
  setTransport(null);
  useChapterStore.getState().clear();
});

describe('chapter texts beside the list', () => {
  it('the list holds no text; the texts and the open chapter do', () => {
    const s = useChapterStore.getState();
    s.setChapters([ch(1), ch(2)]);
    s.setCurrentChapter(useChapterStore.getState().chapters[1]);
    const st = useChapterStore.getState();
    expect(st.chapters.every((c) => !('content' in c))).toBe(true);
    expect([chapterText(1), chapterText(2), chapterText(3)]).toEqual(['正文1', '正文2', undefined]);
    expect(st.currentChapter).toMatchObject({ id: 2, content: '正文2' });
    s.clear();
    expect(chapterText(1)).toBeUndefined();
  });

  it('a text-only patch leaves the list as it was; a count or title change replaces one entry', () => {
    const s = useChapterStore.getState();
    s.setChapters([ch(1), ch(2)]);
    const before = useChapterStore.getState().chapters;
    s.patchChapter(2, { content: '新的' });
    expect(useChapterStore.getState().chapters).toBe(before);
    expect(chapterText(2)).toBe('新的');
    s.patchChapter(2, { content: '新的正文', word_count: 4 });
    const after = useChapterStore.getState().chapters;
    expect(after).not.toBe(before);
    expect(after[0]).toBe(before[0]);
    expect(after[1]).toMatchObject({ id: 2, word_count: 4 });
  });

  it('a list requested before a save keeps the saved text, title and count; one requested after takes the listed', () => {
    const s = useChapterStore.getState();
    s.setChapters([ch(1), ch(2)]);
    const early = chapterTextMark();
    s.patchChapter(1, { content: '刚保存的', title: '新题', word_count: 4 });
    const late = chapterTextMark();
    s.setChapters([ch(1), ch(2, { content: '别处写的' })], early);
    expect(useChapterStore.getState().chapters[0]).toMatchObject({ title: '新题', word_count: 4 });
    expect([chapterText(1), chapterText(2)]).toEqual(['刚保存的', '别处写的']);
    s.setChapters([ch(1, { content: '后来生成的' })], late);
    expect(chapterText(1)).toBe('后来生成的');
    expect(useChapterStore.getState().chapters.map((c) => c.id)).toEqual([1]);
    expect(chapterText(2)).toBeUndefined();
  });
});

describe('chapter list requests', () => {
  it('a shared request joins one under way for the same work; a fresh one, or one after the answer, goes out anew', async () => {
    const answer = deferred<Chapter[]>();
    const fake = fakeTransport({ list_chapters: () => answer.promise });
    setTransport(fake.transport);
    const first = requestChapterList(3, false);
    expect(requestChapterList(3, false)).toBe(first);
    expect(requestChapterList(4, false)).not.toBe(first);
    const fresh = requestChapterList(3);
    expect(fresh).not.toBe(first);
    expect(requestChapterList(3, false)).toBe(fresh);
    answer.resolve([ch(1)]);
    await fresh.list;
    requestChapterList(3, false);
    expect(fake.calls.map((c) => c.args.projectId)).toEqual([3, 4, 3, 3]);
  });

  it('a long work sends its first chapters alone, then the whole list; a failed first request still brings the list', async () => {
    const whole = Array.from({ length: FIRST_CHAPTERS + 5 }, (_, i) => ch(i + 1));
    const rest = deferred<Chapter[]>();
    let failFirst = false;
    const fake = fakeTransport({
      list_chapters: (args) => {
        if (args.limit === undefined) return rest.promise;
        if (failFirst) throw { code: 'DATABASE_ERROR', message: '数据库错误: locked' };
        return whole.slice(0, Number(args.limit));
      },
    });
    setTransport(fake.transport);
    const request = requestChapterList(1);
    expect((await request.first)?.map((c) => c.id)).toEqual(whole.slice(0, FIRST_CHAPTERS).map((c) => c.id));
    // The rest waits until the first chapters are shown.
    await new Promise((r) => setTimeout(r, 10));
    expect(fake.calls.map((c) => c.args.limit)).toEqual([FIRST_CHAPTERS]);
    request.release();
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.calls.map((c) => c.args.limit)).toEqual([FIRST_CHAPTERS, undefined]);
    rest.resolve(whole);
    expect(await request.list).toHaveLength(whole.length);

    failFirst = true;
    fake.calls.length = 0;
    const again = requestChapterList(1);
    expect(await again.list).toHaveLength(whole.length);
    expect(await again.first).toBeNull();
    expect(fake.calls.map((c) => c.args.limit)).toEqual([FIRST_CHAPTERS, undefined]);
  });

  it('opening a work resolves once its first chapters are shown, before the rest is asked for; a short work once its list is in', async () => {
    const whole = Array.from({ length: FIRST_CHAPTERS + 5 }, (_, i) => ch(i + 1, { project_id: 7 }));
    const fake = fakeTransport({ list_chapters: (args) => whole.slice(0, args.limit === undefined ? 3 : Number(args.limit)) });
    setTransport(fake.transport);
    useCurrentWorkStore.setState({ currentProjectId: 7 });
    await openChapterList(7);
    expect(useChapterStore.getState()).toMatchObject({ partial: true, currentChapterId: 1 });
    expect(useChapterStore.getState().chapters).toHaveLength(FIRST_CHAPTERS);
    expect(fake.calls.map((c) => c.args.limit)).toEqual([FIRST_CHAPTERS]);
    const opened = claimChapterList(7);
    opened.release();
    await opened.list;

    // A short work comes whole with its first request, which the workspace then takes.
    whole.length = 3;
    await openChapterList(7);
    await expect(Promise.race([claimChapterList(7).list, Promise.resolve('still under way')])).resolves.toHaveLength(3);
    useCurrentWorkStore.setState({ currentProjectId: null });
  });

  it("the workspace takes the answer of the work's opening once, even after it came, while it is fresh", async () => {
    vi.useFakeTimers();
    try {
      const fake = fakeTransport({ list_chapters: async () => [ch(1)] });
      setTransport(fake.transport);
      openChapterList(3);
      openChapterList(3); // under way: not asked again
      const opened = claimChapterList(3);
      await opened.list;
      const again = claimChapterList(3);
      expect(again).not.toBe(opened); // taken once
      await again.list;
      openChapterList(3);
      await vi.advanceTimersByTimeAsync(0);
      const answered = claimChapterList(3); // answered before the workspace asked
      await answered.list;
      openChapterList(3);
      await vi.advanceTimersByTimeAsync(6000);
      claimChapterList(3); // too old: asked again
      openChapterList(4);
      claimChapterList(3); // another work's: not taken
      expect(fake.calls.map((c) => c.args.projectId)).toEqual([3, 3, 3, 3, 3, 4, 3]);
    } finally {
      vi.useRealTimers();
    }
  });
});
