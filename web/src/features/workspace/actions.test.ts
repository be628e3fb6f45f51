import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../api/invoke';
import type { Chapter } from '../../api/types';
import { setFeedback } from '../../lib/feedback';
import { useChapterStore } from '../../store/chapter';
import { useCurrentWorkStore } from '../../store/currentWork';
import { useViewStore } from '../../store/view';
import { deferred, fakeTransport, recordingFeedback } from '../../test/fakeTransport';
import { chapterRow } from '../../test/rows';
import { applyViewMemory, loadChapters, resetViewMemory, submitChapterDialog } from './actions';
import { volumeSuggestions } from './logic';

const ch = (id: number, over: Partial<Chapter> = {}): Chapter => chapterRow(id, { project_id: 3, outline: `纲${id}`, ...over });

function work(id = 3) {
  useCurrentWorkStore.setState({ currentProjectId: id, currentProject: { id } as never });
}

afterEach(() => {
  setTransport(null);
  setFeedback(null);
  useChapterStore.getState().clear();
});

describe('loadChapters', () => {
  it('keeps the open chapter with its fresh record, or opens the first, or the one asked for', async () => {
    work();
    let list = [ch(1), ch(2), ch(3)];
    setTransport(fakeTransport({ list_chapters: () => list }).transport);
    await loadChapters(3);
    expect(useChapterStore.getState().currentChapterId).toBe(1);
    useChapterStore.getState().setCurrentChapter(list[1]);
    list = [ch(1), ch(2, { content: '新写的' }), ch(3)];
    await loadChapters(3);
    expect(useChapterStore.getState().currentChapter).toMatchObject({ id: 2, content: '新写的' });
    await loadChapters(3, 3);
    expect(useChapterStore.getState().currentChapterId).toBe(3);
    list = [ch(1), ch(2)];
    await loadChapters(3);
    expect(useChapterStore.getState().currentChapterId).toBe(1);
    list = [];
    await loadChapters(3);
    expect(useChapterStore.getState().currentChapter).toBeNull();
  });

  it('applies only the newest of two loads, and nothing for a work that is no longer current', async () => {
    work();
    const answers = [deferred<Chapter[]>(), deferred<Chapter[]>()];
    let n = 0;
    setTransport(fakeTransport({ list_chapters: () => answers[n++].promise }).transport);
    const a = loadChapters(3);
    const b = loadChapters(3);
    answers[1].resolve([ch(9)]);
    answers[0].resolve([ch(1)]);
    await Promise.all([a, b]);
    expect(useChapterStore.getState().chapters.map((c) => c.id)).toEqual([9]);

    const late = deferred<Chapter[]>();
    setTransport(fakeTransport({ list_chapters: () => late.promise }).transport);
    const c = loadChapters(3);
    work(4);
    late.resolve([ch(1)]);
    await expect(c).resolves.toBeNull();
    expect(useChapterStore.getState().chapters.map((x) => x.id)).toEqual([9]);
  });

  it('a work opened afresh shows the first part of a long list, then the whole; a shown list waits for the whole', async () => {
    work();
    const whole = [ch(1), ch(2), ch(3), ch(4)];
    let rest = deferred<Chapter[]>();
    const seen: Array<[number[], boolean, number | null]> = [];
    const unwatch = useChapterStore.subscribe((s) => seen.push([s.chapters.map((c) => c.id), s.partial, s.currentChapterId]));
    setTransport(
      fakeTransport({
        list_chapters: (_, options) => {
          options?.onFirst?.(whole.slice(0, 2));
          return rest.promise;
        },
      }).transport,
    );
    const first = loadChapters(3);
    await Promise.resolve();
    await Promise.resolve();
    expect(useChapterStore.getState()).toMatchObject({ partial: true, currentChapterId: 1 });
    expect(useChapterStore.getState().chapters.map((c) => c.id)).toEqual([1, 2]);
    // Typed into the open chapter while the rest arrives: the whole list keeps it.
    useChapterStore.getState().patchChapter(1, { content: '刚写的' });
    rest.resolve(whole);
    await first;
    expect(useChapterStore.getState()).toMatchObject({ partial: false, currentChapterId: 1 });
    expect(useChapterStore.getState().currentChapter?.content).toBe('刚写的');
    expect(useChapterStore.getState().chapters.map((c) => c.id)).toEqual([1, 2, 3, 4]);

    // Read again with the list shown: no first part replaces it.
    seen.length = 0;
    rest = deferred<Chapter[]>();
    const again = loadChapters(3);
    rest.resolve(whole);
    await again;
    expect(seen.every(([ids, partial]) => ids.length === 4 && !partial)).toBe(true);
    // A chapter asked for that is not among the first: the whole list is awaited.
    useChapterStore.getState().clear();
    seen.length = 0;
    rest = deferred<Chapter[]>();
    const asked = loadChapters(3, 4);
    rest.resolve(whole);
    await asked;
    expect(seen.some(([, partial]) => partial)).toBe(false);
    expect(useChapterStore.getState().currentChapterId).toBe(4);
    unwatch();
  });

  it('a failure shows the error and leaves the list', async () => {
    work();
    useChapterStore.getState().setChapters([ch(1)]);
    const fb = recordingFeedback();
    setTransport(
      fakeTransport({
        list_chapters: () => {
          throw { code: 'DATABASE_ERROR', message: '数据库错误: locked' };
        },
      }).transport,
    );
    await expect(loadChapters(3, undefined, fb.feedback)).resolves.toBeNull();
    expect(fb.messages).toEqual([['error', '数据库错误: locked']]);
    expect(useChapterStore.getState().chapters).toHaveLength(1);
  });
});

describe('the chapter dialog', () => {
  const base = { projectId: 3, defaultTitle: '第 3 章', editor: { chapterId: 1, body: '编辑器里的正文' } };

  it.each([
    ['the open chapter with the editor text', ch(1), '新名 ', ' 第二卷 ', { title: '新名', volume: '第二卷', content: '编辑器里的正文' }],
    ['another chapter with its stored text', ch(2), '', '', { title: '第2章', volume: '', content: '正文2' }],
  ])('an edit of %s sends the whole record', async (_, chapter, title, volume, expected) => {
    const fake = fakeTransport({ update_chapter: () => null });
    setTransport(fake.transport);
    await expect(submitChapterDialog({ ...base, chapter, title, volume })).resolves.toBe(chapter.id);
    expect(fake.calls[0]).toEqual({
      cmd: 'update_chapter',
      args: {
        id: chapter.id,
        input: { project_id: 3, outline: chapter.outline, order_index: chapter.order_index, ...expected },
      },
    });
  });

  it.each([
    ['', '', { project_id: 3, title: '第 3 章' }],
    [' 楔子 ', ' 第一卷 ', { project_id: 3, title: '楔子', volume: '第一卷' }],
  ])('a new chapter titled %j in %j', async (title, volume, input) => {
    const fake = fakeTransport({ create_chapter: () => 12 });
    setTransport(fake.transport);
    await expect(submitChapterDialog({ ...base, chapter: null, title, volume })).resolves.toBe(12);
    expect(fake.calls[0].args).toEqual({ input });
  });

  it('suggests the work volumes that contain the typed text', () => {
    const list = [ch(1, { volume: '第一卷·微末' }), ch(2, { volume: '' }), ch(3, { volume: '第二卷' }), ch(4, { volume: '第一卷·微末' })];
    expect(volumeSuggestions(list, '')).toEqual(['第一卷·微末', '第二卷']);
    expect(volumeSuggestions(list, ' 微末')).toEqual(['第一卷·微末']);
  });
});

describe('free works and the view', () => {
  it('free works open in the storyboard view; a novel afterwards gets its view back', () => {
    resetViewMemory();
    const view = useViewStore.getState();
    view.setEditorView('content');
    applyViewMemory({ id: 1, content_type: 'novel' });
    expect(useViewStore.getState().editorView).toBe('content');
    applyViewMemory({ id: 2, content_type: 'free' });
    expect(useViewStore.getState().editorView).toBe('storyboard');
    applyViewMemory({ id: 5, content_type: 'free' });
    applyViewMemory({ id: 1, content_type: 'novel' });
    expect(useViewStore.getState().editorView).toBe('content');
    // Choosing the storyboard in a novel is that novel's choice and stays.
    view.setEditorView('storyboard');
    applyViewMemory({ id: 1, content_type: 'novel' });
    applyViewMemory({ id: 6, content_type: 'product' });
    expect(useViewStore.getState().editorView).toBe('storyboard');
  });
});
