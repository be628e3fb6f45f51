import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../api/invoke';
import { setFeedback } from '../lib/feedback';
import { deferred, fakeTransport, recordingFeedback } from '../test/fakeTransport';
import { applyOutlineStream, applyWorkspaceStream, useAiOutputStore } from './aiOutput';
import { useActiveJobsStore } from './activeJobs';
import { parseStoredDuration, useBackgroundStoryboardStore } from './backgroundStoryboard';
import { useChapterStore } from './chapter';
import { useJobSlotStore } from './jobSlot';
import { useProductStore } from './product';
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

describe('product list', () => {
  it('two quick refreshes answered in reverse order keep the later answer', async () => {
    const answers = [deferred(), deferred()];
    let n = 0;
    setTransport(fakeTransport({ list_products: () => answers[n++].promise }).transport);
    const store = useProductStore.getState();
    const a = store.refreshList();
    const b = store.refreshList();
    answers[1].resolve([{ id: 2, name: '新', brand: '' }]);
    await expect(b).resolves.toBe(true);
    answers[0].resolve([{ id: 1, name: '旧', brand: '' }]);
    await expect(a).resolves.toBe(false);
    expect(useProductStore.getState()).toMatchObject({ products: [{ id: 2 }], loaded: true, loading: false, error: null });
  });

  it('a failure of the latest call keeps the list and records the text', async () => {
    setTransport(
      fakeTransport({
        list_products: () => {
          throw { code: 'DATABASE_ERROR', message: '数据库错误: busy' };
        },
      }).transport,
    );
    await expect(useProductStore.getState().refreshList()).resolves.toBe(false);
    expect(useProductStore.getState()).toMatchObject({ loading: false, error: '数据库错误: busy', products: [{ id: 2 }] });
  });
});

describe('AI output slots', () => {
  it('the workspace slot follows its stream and drops text after the end', () => {
    const s = useAiOutputStore.getState();
    s.startWorkspace({ mode: 'chapter', action: '续写', chapterId: 4 });
    applyWorkspaceStream({ kind: 'delta', text: '甲' });
    applyWorkspaceStream({ kind: 'delta', text: '乙' });
    applyWorkspaceStream({ kind: 'done', text: '' });
    applyWorkspaceStream({ kind: 'delta', text: '迟到' });
    expect(useAiOutputStore.getState().workspace).toMatchObject({ generating: false, output: '甲乙', mode: 'chapter', chapterId: 4 });

    s.startWorkspace({ mode: 'snippet', action: '润色' });
    applyWorkspaceStream({ kind: 'delta', text: '草' });
    applyWorkspaceStream({ kind: 'done', text: '定稿' });
    expect(useAiOutputStore.getState().workspace.output).toBe('定稿');

    s.startWorkspace({ mode: 'snippet', action: '扩写' });
    applyWorkspaceStream({ kind: 'delta', text: '半' });
    applyWorkspaceStream({ kind: 'error', text: '断了' });
    expect(useAiOutputStore.getState().workspace).toMatchObject({ generating: false, output: '半' });
    s.clearWorkspace();
    expect(useAiOutputStore.getState().workspace.output).toBe('');
  });

  it('the outline slot ignores the text of its done event', () => {
    useAiOutputStore.getState().startOutline();
    applyOutlineStream({ kind: 'delta', text: '第一卷' });
    applyOutlineStream({ kind: 'done', text: '别的' });
    applyOutlineStream({ kind: 'delta', text: '多余' });
    expect(useAiOutputStore.getState().outline).toEqual({ generating: false, output: '第一卷' });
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
    const ch = (id: number) => ({ id, project_id: 1, title: `章${id}`, volume: '', content: '', outline: '', order_index: id, word_count: 0 });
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

describe('background storyboard split', () => {
  it.each([
    [null, 0],
    ['', 0],
    ['abc', 0],
    ['-5', 0],
    ['0', 0],
    ['30', 30],
  ])('stored target %j reads as %d', (raw, secs) => expect(parseStoredDuration(raw)).toBe(secs));

  it('reads the stored length, saves the drafts and announces the result', async () => {
    const rec = recordingFeedback();
    setFeedback(rec.feedback);
    const fake = fakeTransport({
      get_config: () => '30',
      ai_generate_storyboard: () => [{ scene: 'a' }, { scene: 'b' }],
      save_storyboard_from_draft: () => [{ id: 1 }, { id: 2 }],
    });
    setTransport(fake.transport);
    const before = useBackgroundStoryboardStore.getState().completed?.token ?? 0;
    await useBackgroundStoryboardStore.getState().start({ projectId: 5, chapterId: 9 });
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['get_config', { key: 'free_storyboard_duration.9' }],
      ['ai_generate_storyboard', { request: { project_id: 5, chapter_id: 9, duration_secs: 30 } }],
      ['save_storyboard_from_draft', { projectId: 5, chapterId: 9, shots: [{ scene: 'a' }, { scene: 'b' }], replace: true }],
    ]);
    expect(useBackgroundStoryboardStore.getState()).toMatchObject({ generatingChapterId: null, completed: { chapterId: 9, token: before + 1 } });
    expect(rec.messages).toEqual([['success', '已生成 2 个分镜']]);
  });

  it('refuses a second split while one runs, and stores a given length', async () => {
    const rec = recordingFeedback();
    setFeedback(rec.feedback);
    const gate = deferred<unknown[]>();
    const fake = fakeTransport({ set_config: () => null, ai_generate_storyboard: () => gate.promise });
    setTransport(fake.transport);
    const s = useBackgroundStoryboardStore.getState();
    const run = s.start({ projectId: 5, chapterId: 9, durationSecs: 0 });
    expect(useBackgroundStoryboardStore.getState().generatingChapterId).toBe(9);
    await s.start({ projectId: 5, chapterId: 10 });
    gate.resolve([]);
    await run;
    expect(fake.calls.map((c) => c.cmd)).toEqual(['set_config', 'ai_generate_storyboard']);
    expect(fake.calls[0].args).toEqual({ key: 'free_storyboard_duration.9', value: '0' });
    expect(fake.calls[1].args).toEqual({ request: { project_id: 5, chapter_id: 9 } });
    expect(rec.messages).toEqual([
      ['warning', '已有分镜在后台生成中，请稍候'],
      ['info', '未拆出分镜，可补充本章正文后重试'],
    ]);
    expect(useBackgroundStoryboardStore.getState().generatingChapterId).toBeNull();
  });

  it('shows the error text of a failed split', async () => {
    const rec = recordingFeedback();
    setFeedback(rec.feedback);
    setTransport(
      fakeTransport({
        set_config: () => null,
        ai_generate_storyboard: () => {
          throw { code: 'PROVIDER_NOT_CONFIGURED', message: '尚未配置聊天 AI 供应商，请在 设置 → 聊天 添加并启用', kind: 'chat' };
        },
      }).transport,
    );
    await useBackgroundStoryboardStore.getState().start({ projectId: 1, chapterId: 2, durationSecs: 15, providerId: 3 });
    expect(rec.messages).toEqual([['error', '尚未配置聊天 AI 供应商，请在 设置 → 聊天 添加并启用']]);
    expect(useBackgroundStoryboardStore.getState().generatingChapterId).toBeNull();
  });
});
