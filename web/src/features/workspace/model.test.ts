import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../api/invoke';
import type { Chapter } from '../../api/types';
import { setFeedback } from '../../lib/feedback';
import { features } from '../../lib/features';
import { useChapterStore } from '../../store/chapter';
import { useCurrentWorkStore } from '../../store/currentWork';
import { deferred, fakeTransport, recordingFeedback } from '../../test/fakeTransport';
import { ChapterEditorModel, countChars } from './model';

const chapter = (over: Partial<Chapter> = {}): Chapter => ({
  id: 7,
  project_id: 3,
  title: '第1章',
  volume: '第一卷',
  content: '开头',
  outline: '章纲',
  order_index: 4,
  word_count: 2,
  summary: '',
  created_at: '',
  updated_at: '',
  ...over,
});

function setup(handlers: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  const fake = fakeTransport({ update_chapter: () => null, snapshot_chapter: () => 1, ...handlers });
  setTransport(fake.transport);
  const fb = recordingFeedback();
  setFeedback(fb.feedback);
  const c = chapter();
  useChapterStore.getState().setChapters([c, chapter({ id: 8, title: '第2章', content: '', word_count: 0 })]);
  useChapterStore.getState().setCurrentChapter(c);
  const model = new ChapterEditorModel();
  const detach = model.attach();
  const cmds = (name: string) => fake.calls.filter((x) => x.cmd === name);
  return { fake, fb, model, detach, cmds };
}

/** Lets the answers of the fake back end arrive. */
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  // The background summary only where a test asks for it.
  features.aiWriting = false;
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 0, 1, 9, 0, 0));
});

afterEach(() => {
  vi.useRealTimers();
  setTransport(null);
  setFeedback(null);
  useChapterStore.getState().clear();
});

describe('countChars', () => {
  it.each([
    ['', 0],
    ['林夜 走进\n青石镇\u3000。', 8],
    ['😀 a', 2],
    ['a\u00a0b\ufeffc\u2028d\u1680é𠀀', 6],
  ])('%j has %i characters that are not white space', (text, n) => {
    expect(countChars(text)).toBe(n);
  });
});

describe('autosave', () => {
  it('a burst of typing is saved once, 800 ms after the last key, with the whole record', async () => {
    const { model, cmds } = setup();
    model.setBody('开头，');
    await vi.advanceTimersByTimeAsync(500);
    model.setBody('开头，林夜');
    await vi.advanceTimersByTimeAsync(799);
    expect(cmds('update_chapter')).toHaveLength(0);
    expect(model.getState().status).toBe('dirty');
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(cmds('update_chapter').map((c) => c.args)).toEqual([
      {
        id: 7,
        input: { project_id: 3, title: '第1章', volume: '第一卷', content: '开头，林夜', outline: '章纲', order_index: 4 },
      },
    ]);
    expect(model.getState()).toMatchObject({ status: 'saved', unsaved: false });
    expect(useChapterStore.getState().currentChapter).toMatchObject({ content: '开头，林夜', word_count: 5 });
  });

  it('a blank title is stored as 未命名章节 while the input stays blank', async () => {
    const { model, cmds } = setup();
    model.setTitle('  ');
    await vi.advanceTimersByTimeAsync(800);
    await settle();
    expect((cmds('update_chapter')[0].args.input as { title: string }).title).toBe('未命名章节');
    expect(model.getState().title).toBe('  ');
    expect(useChapterStore.getState().currentChapter?.title).toBe('未命名章节');
  });

  it('edits made while a save is under way stay unsaved and are saved next', async () => {
    const gate = deferred<null>();
    let n = 0;
    const { model, cmds } = setup({ update_chapter: () => (n++ === 0 ? gate.promise : null) });
    model.setBody('甲');
    await vi.advanceTimersByTimeAsync(800);
    expect(model.getState().status).toBe('saving');
    model.setBody('甲乙');
    gate.resolve(null);
    await settle();
    expect(model.getState()).toMatchObject({ status: 'dirty', unsaved: true });
    await vi.advanceTimersByTimeAsync(800);
    await settle();
    expect(cmds('update_chapter').map((c) => (c.args.input as { content: string }).content)).toEqual(['甲', '甲乙']);
    expect(model.getState().status).toBe('saved');
  });

  it('a failed save shows the error, keeps the text dirty and is retried by the next flush', async () => {
    let fail = true;
    const { model, fb, cmds } = setup({
      update_chapter: () => {
        if (fail) throw { code: 'DATABASE_ERROR', message: '数据库错误: busy' };
        return null;
      },
    });
    model.setBody('不能丢');
    await vi.advanceTimersByTimeAsync(800);
    await settle();
    expect(fb.messages).toContainEqual(['error', '数据库错误: busy']);
    expect(model.getState()).toMatchObject({ status: 'dirty', unsaved: true, body: '不能丢' });
    fail = false;
    await model.flush();
    expect(cmds('update_chapter')).toHaveLength(2);
    expect(model.getState().status).toBe('saved');
  });

  it('nothing is saved once the chapter has left the store', async () => {
    const { model, cmds } = setup();
    model.setBody('改');
    useChapterStore.getState().setChapters([]);
    await vi.advanceTimersByTimeAsync(800);
    await settle();
    expect(cmds('update_chapter')).toHaveLength(0);
  });

  it('leaving the page starts the pending save', async () => {
    const { model, detach, cmds } = setup();
    model.setBody('最后一句');
    detach();
    await settle();
    expect((cmds('update_chapter')[0].args.input as { content: string }).content).toBe('最后一句');
  });
});

describe('automatic versions', () => {
  it('are kept at most every 300 s, or when the count moves by 800', async () => {
    const { model, cmds } = setup();
    const typeAndPause = async (body: string) => {
      model.setBody(body);
      await vi.advanceTimersByTimeAsync(800);
      await settle();
    };
    // Typing for ten minutes with a pause every 30 s.
    let text = '开头';
    for (let i = 0; i <= 20; i++) {
      text += '字';
      await typeAndPause(text);
      await vi.advanceTimersByTimeAsync(29_200);
    }
    expect(cmds('update_chapter')).toHaveLength(21);
    // The saves at 0.8 s + i × 30 s pass 300 s at the 11th and again 300 s later.
    expect(cmds('snapshot_chapter').map((c) => c.args)).toEqual([
      { chapterId: 7, source: 'auto' },
      { chapterId: 7, source: 'auto' },
    ]);
    // A jump of 800 characters is kept at once.
    await typeAndPause(text + '字'.repeat(799));
    expect(cmds('snapshot_chapter')).toHaveLength(2);
    await typeAndPause(text + '字'.repeat(800));
    expect(cmds('snapshot_chapter')).toHaveLength(3);
  });
});

describe('following the store', () => {
  it('takes text written elsewhere only while the editor has no edits of its own', async () => {
    const { model } = setup();
    useChapterStore.getState().patchChapter(7, { content: '整章生成的正文' });
    expect(model.getState().body).toBe('整章生成的正文');
    model.setBody('我的改动');
    useChapterStore.getState().patchChapter(7, { content: '又一次生成' });
    expect(model.getState().body).toBe('我的改动');
  });

  it('shows a rename made elsewhere', () => {
    const { model } = setup();
    useChapterStore.getState().patchChapter(7, { title: '新标题' });
    expect(model.getState().title).toBe('新标题');
  });
});

describe('text operations', () => {
  it.each([
    ['', '新段', '新段'],
    ['上文', '新段', '上文\n\n新段'],
    ['上文\n', '新段', '上文\n新段'],
  ])('insert into %j', (body, text, expected) => {
    const { model } = setup();
    model.setBody(body);
    model.insert(text);
    expect(model.getState().body).toBe(expected);
    expect(model.getState().unsaved).toBe(true);
  });

  it.each([
    [{ start: 1, end: 3 }, '甲X丁'],
    [{ start: 3, end: 1 }, '甲乙丙X丁'],
    [{ start: -5, end: 1 }, 'X乙丙丁'],
    [{ start: 10, end: 20 }, '甲乙丙丁X'],
  ])('replaceSelection %j', (range, expected) => {
    const { model } = setup();
    model.setBody('甲乙丙丁');
    model.replaceSelection('X', range);
    expect(model.getState().body).toBe(expected);
  });

  it('replace saves at once', async () => {
    const { model, cmds } = setup();
    await model.replace('全新的正文');
    expect((cmds('update_chapter')[0].args.input as { content: string }).content).toBe('全新的正文');
    expect(model.getState().status).toBe('saved');
  });

  it('without an open chapter the operations only warn', async () => {
    const { model, fb } = setup();
    useChapterStore.getState().setCurrentChapter(null);
    model.insert('x');
    await model.replace('x');
    model.replaceSelection('x', { start: 0, end: 0 });
    expect(fb.messages).toEqual([
      ['warning', '请先选择章节'],
      ['warning', '请先选择章节'],
      ['warning', '请先选择章节'],
    ]);
  });
});

describe('adopting a candidate', () => {
  it('refuses without a work, for another chapter, and when the text could not be saved', async () => {
    const { model, cmds } = setup({
      update_chapter: () => {
        throw { code: 'IO_ERROR', message: 'IO 错误: disk' };
      },
    });
    useCurrentWorkStore.setState({ currentProject: null, currentProjectId: null });
    await expect(model.adoptCandidate(7, '候选')).rejects.toThrow('没有打开作品');
    useCurrentWorkStore.setState({ currentProject: { id: 3 } as never, currentProjectId: 3 });
    await expect(model.adoptCandidate(8, '候选')).rejects.toThrow('候选属于另一章，请切回那一章再采纳');
    model.setBody('未保存');
    await expect(model.adoptCandidate(7, '候选')).rejects.toThrow('当前正文还没保存成功，为免丢失改动，没有替换');
    expect(cmds('adopt_chapter_candidate')).toHaveLength(0);
    expect(model.getState().body).toBe('未保存');
  });

  it('adopts and reloads the stored text', async () => {
    const { model, cmds } = setup({
      adopt_chapter_candidate: () => ({ version_id: 5 }),
      get_chapter: () => chapter({ content: '候选正文', word_count: 4 }),
    });
    useCurrentWorkStore.setState({ currentProject: { id: 3 } as never, currentProjectId: 3 });
    await expect(model.adoptCandidate(7, '候选正文')).resolves.toEqual({ version_id: 5 });
    expect(cmds('adopt_chapter_candidate')[0].args).toEqual({ projectId: 3, chapterId: 7, content: '候选正文' });
    expect(model.getState()).toMatchObject({ body: '候选正文', status: 'saved' });
  });
});

describe('leaving a chapter', () => {
  it('requests the summary of an edited chapter once, in the background', async () => {
    features.aiWriting = true;
    const { model, cmds } = setup({ ai_summarize_chapter: () => '摘要' });
    model.setBody('改过');
    await model.leave();
    await settle();
    expect(cmds('update_chapter')).toHaveLength(1);
    expect(cmds('ai_summarize_chapter').map((c) => c.args.chapterId)).toEqual([7]);
    expect(useChapterStore.getState().currentChapter?.summary).toBe('摘要');
    await model.leave();
    expect(cmds('ai_summarize_chapter')).toHaveLength(1);
  });

  it('opening another chapter cancels nothing that was flushed and starts afresh', async () => {
    const { model, cmds } = setup();
    model.setBody('第一章改动');
    await model.leave();
    useChapterStore.getState().setCurrentChapter(useChapterStore.getState().chapters[1]);
    expect(model.getState()).toMatchObject({ chapterId: 8, body: '', status: 'saved', unsaved: false });
    await vi.advanceTimersByTimeAsync(2000);
    expect(cmds('update_chapter')).toHaveLength(1);
  });
});

describe('the footer summary', () => {
  it('pressed again while it runs, cancels its request and keeps the summary there without a word', async () => {
    const answer = deferred();
    const { model, cmds, fb } = setup({ ai_summarize_chapter: () => answer.promise, cancel_ai_request: () => null });
    const run = model.summarize();
    await settle();
    expect(model.getState().summarizing).toBe(true);
    const requestId = cmds('ai_summarize_chapter')[0].args.requestId;
    expect(requestId).toBeTruthy();
    await model.summarize();
    expect(cmds('cancel_ai_request').map((c) => c.args)).toEqual([{ requestId }]);
    answer.reject({ code: 'CANCELLED', message: '已取消' });
    await run;
    expect(model.getState().summarizing).toBe(false);
    expect(cmds('ai_summarize_chapter')).toHaveLength(1);
    expect(fb.messages).toEqual([]);
  });
});

describe('input method composition', () => {
  const sentTexts = (cmds: (n: string) => { args: Record<string, unknown> }[]) =>
    cmds('update_chapter').map((c) => (c.args.input as { content: string }).content);

  it('saves nothing while composing and the committed text after the composition ends', async () => {
    const { model, cmds } = setup();
    model.setBody('开头雾港夜');
    model.startComposition();
    for (const letters of ['l', 'li', 'lin']) {
      model.setBody(`开头雾港夜${letters}`);
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(cmds('update_chapter')).toHaveLength(0);
    model.setBody('开头雾港夜林');
    model.endComposition();
    await vi.advanceTimersByTimeAsync(799);
    expect(cmds('update_chapter')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(sentTexts(cmds)).toEqual(['开头雾港夜林']);
    expect(model.getState().status).toBe('saved');
  });

  it('a save forced mid-composition sends the text as it was before, and stays unsaved', async () => {
    const { model, cmds } = setup();
    model.setBody('开头雾港');
    model.startComposition();
    model.setBody('开头雾港ye');
    await model.flush();
    expect(sentTexts(cmds)).toEqual(['开头雾港']);
    expect(model.getState()).toMatchObject({ unsaved: true, status: 'dirty', body: '开头雾港ye' });
    expect(useChapterStore.getState().currentChapter?.content).toBe('开头雾港');
  });

  it('text from the store does not replace the editor while it composes', () => {
    const { model } = setup();
    model.startComposition();
    useChapterStore.getState().patchChapter(7, { content: '别处写的' });
    expect(model.getState().body).toBe('开头');
  });
});

describe('the page going away', () => {
  it('sends pending edits at once with keepalive, past a save still under way, and only once', async () => {
    const gate = deferred<null>();
    let n = 0;
    const { model, cmds } = setup({ update_chapter: () => (n++ === 0 ? gate.promise : null) });
    model.setBody('甲');
    await vi.advanceTimersByTimeAsync(800);
    model.setBody('甲乙');
    model.flushOnExit();
    model.flushOnExit();
    const saves = cmds('update_chapter');
    expect(saves.map((c) => [(c.args.input as { content: string }).content, c.options?.keepalive ?? false])).toEqual([
      ['甲', false],
      ['甲乙', true],
    ]);
    gate.resolve(null);
    await settle();
    // The page stayed after all: the usual save settles the state.
    await vi.advanceTimersByTimeAsync(800);
    await settle();
    expect(model.getState()).toMatchObject({ status: 'saved', unsaved: false });
  });

  it('sends nothing when all is saved', () => {
    const { model, cmds } = setup();
    model.flushOnExit();
    expect(cmds('update_chapter')).toHaveLength(0);
  });
});
