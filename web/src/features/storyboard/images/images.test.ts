import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../../api/invoke';
import { setFeedback } from '../../../lib/feedback';
import { deferred, fakeTransport, recordingFeedback } from '../../../test/fakeTransport';
import { useActiveJobsStore } from '../../../store/activeJobs';
import { reportChapterImages, runChapterImages } from './actions';
import { candidateStripReducer, candidateStripState, initialMediaBatch, mediaBatchReducer, chapterImagePlan, chapterImagePlanLines, chapterImagesReport, existingImagesLine, importAlert, naturalSort, shotDescription, toggleExtraRef } from './logic';
import { isStopRequested, requestStop, takeStopRequest } from './stopRequests';
import { createThumbLoader } from './thumbCache';

afterEach(() => {
  setTransport(null);
  setFeedback(null);
});

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('thumbnail loader', () => {
  it('reads at most three at a time in asking order, shares reads and serves the cache', async () => {
    const reads: number[] = [];
    const pending = new Map<number, ReturnType<typeof deferred<string>>>();
    const loader = createThumbLoader((id, edge) => {
      expect(edge).toBe(256);
      reads.push(id);
      const d = deferred<string>();
      pending.set(id, d);
      return d.promise;
    });
    const asked = [1, 2, 3, 4, 5, 1].map((id) => loader.load(id));
    const firstFailure = expect(asked[0]).rejects.toMatchObject({ code: 'NOT_FOUND' });
    await tick();
    expect(reads).toEqual([1, 2, 3]);
    pending.get(2)!.resolve('t2');
    await tick();
    expect(reads).toEqual([1, 2, 3, 4]);
    pending.get(1)!.reject({ code: 'NOT_FOUND', message: 'gone' });
    await tick();
    expect(reads).toEqual([1, 2, 3, 4, 5]);
    await firstFailure;
    expect(asked[5]).toBe(asked[0]);
    pending.get(3)!.resolve('t3');
    pending.get(4)!.resolve('t4');
    pending.get(5)!.resolve('t5');
    expect(await Promise.all(asked.slice(1, 5))).toEqual(['t2', 't3', 't4', 't5']);
    // Scrolled back in: from the cache, no read; a failed one is asked again.
    expect(await loader.load(2)).toBe('t2');
    void loader.load(1);
    await tick();
    expect(reads).toEqual([1, 2, 3, 4, 5, 1]);
  });

  it('drops the least recently used beyond its limit', async () => {
    let n = 0;
    const loader = createThumbLoader(async (id) => {
      n++;
      return `t${id}`;
    }, 2);
    await loader.load(1);
    await loader.load(2);
    await loader.load(1);
    await loader.load(3);
    expect(loader.cached(2)).toBeUndefined();
    expect(loader.cached(1)).toBe('t1');
    expect(n).toBe(3);
  });
});

describe('stop requests', () => {
  it('marks the key, sends the cancel once, and is taken once', async () => {
    let cancels = 0;
    requestStop('img:7', () => {
      cancels++;
      return Promise.reject('not running');
    });
    await tick();
    expect(cancels).toBe(1);
    expect(isStopRequested('img:7')).toBe(true);
    expect(isStopRequested('vid:7')).toBe(false);
    expect(takeStopRequest('img:7')).toBe(true);
    expect(takeStopRequest('img:7')).toBe(false);
  });
});

describe('chapter image summary', () => {
  const S = '；已跳过 2 个使用自有图的镜头（如需重新出图请勾选覆盖，或在该镜单独出图）';
  it.each([
    ['stopped', 2, { attempted: 3, failed: 0 }, true, 'info', `已停止全章出图（已出的图保留，在途的一镜已中断，其余镜头未处理）${S}`, 5],
    ['all skipped', 2, { attempted: 0, failed: 0 }, false, 'warning', '本章可出图的镜头都在使用自有图，2 个已全部跳过，没有出新图。如需重新出图请勾选「同时覆盖我导入的自有图」，或在该镜单独出图', 6],
    ['all failed', 0, { attempted: 4, failed: 4 }, false, 'error', '全章出图失败：4 镜全部未出新图（失败的镜头保持原样），请检查生图服务后重试', 6],
    ['some failed', 2, { attempted: 4, failed: 1 }, false, 'warning', `全章出图完成：成功 3 镜，失败 1 镜（失败的镜头保持原样，可单独重试）${S}`, 6],
    ['done', 0, { attempted: 4, failed: 0 }, false, 'success', '全章出图完成', 3],
    ['done with skips', 2, { attempted: 1, failed: 0 }, false, 'success', `全章出图完成${S}`, 6],
  ] as const)('%s', (_n, skipped, counts, stopped, level, text, seconds) => {
    expect(chapterImagesReport(skipped, counts, stopped)).toEqual({ level, text, seconds });
  });

  it('names the shots passed over for want of an image prompt by their numbers', () => {
    expect(chapterImagesReport(0, { attempted: 2, failed: 0 }, false, [3, 7])).toEqual({
      level: 'success',
      text: '全章出图完成；镜 3、7 没有出图提示词，未出图（填写或生成出图提示词后可单独出图）',
      seconds: 6,
    });
    const rec = recordingFeedback();
    setFeedback(rec.feedback);
    const shots = [{ id: 40, shot_no: 1 }, { id: 41, shot_no: 2 }, { id: 42, shot_no: 3 }];
    reportChapterImages({ shots, skipped_shot_ids: [], unprompted_shot_ids: [40, 42] }, { attempted: 1, failed: 1 }, false);
    expect(rec.messages[0]).toEqual(['error', '全章出图失败：1 镜全部未出新图（失败的镜头保持原样），请检查生图服务后重试；镜 1、3 没有出图提示词，未出图（填写或生成出图提示词后可单独出图）']);
  });

  it('counts the skipped shots of the answer', () => {
    const rec = recordingFeedback();
    setFeedback(rec.feedback);
    reportChapterImages({ shots: [], skipped_shot_ids: [4, 5] }, { attempted: 0, failed: 0 }, false);
    expect(rec.messages[0][0]).toBe('warning');
    expect(String(rec.messages[0][1])).toContain('2 个已全部跳过');
  });
});

describe('own-image import', () => {
  it('orders by file name naturally, ignoring folders and spaces', () => {
    expect(naturalSort(['/a/shot10.png', '/z/shot2.png', '/b/shot1.png'])).toEqual(['/b/shot1.png', '/z/shot2.png', '/a/shot10.png']);
    expect(naturalSort(['/x/Shot 3.PNG', '/x/shot2.png'])).toEqual(['/x/shot2.png', '/x/Shot 3.PNG']);
    expect(naturalSort(['/b/a.png', '/a/a.png'])).toEqual(['/a/a.png', '/b/a.png']);
  });

  it.each([
    [3, 0, 'error', '本章还没有分镜，无法导入图片'],
    [5, 3, 'warning', '选了 5 张图，本章只有 3 个镜头：多出的 2 张将被忽略'],
    [2, 3, 'info', '选了 2 张图，本章有 3 个镜头：只导入前 2 个镜头，后面的镜头不变'],
    [3, 3, 'success', '3 张图与 3 个镜头一一对应'],
  ] as const)('%d files onto %d shots', (h, x, type, text) => expect(importAlert(h, x)).toEqual({ type, text }));

  it('describes the target shot and counts the ones that have an image', () => {
    expect(shotDescription({ id: 1, action: '  ', image_prompt: '雨夜\n  街头   霓虹' })).toBe('雨夜 街头 霓虹');
    expect(shotDescription({ id: 1, narration: '字'.repeat(30) })).toBe(`${'字'.repeat(28)}…`);
    expect(shotDescription({ id: 1 })).toBe('（无文字描述）');
    const shots = [
      { id: 1, status: 'done', image_path: 'a.png' },
      { id: 2, status: 'done', image_path: ' ' },
      { id: 3, status: 'done', image_path: 'c.png' },
    ];
    expect(existingImagesLine(shots, 2)).toBe('其中 1 个目标镜头已有图：新图会成为当前图，原图保留在该镜的候选里，可随时切回。');
    expect(existingImagesLine(shots.slice(1, 2), 1)).toBeNull();
  });
});

describe('chapter image job', () => {
  const navigate = () => {};
  it('stopped before its command went out, it sends none and reports the stop', async () => {
    const rec = recordingFeedback();
    setFeedback(rec.feedback);
    const fake = fakeTransport({ cancel_chapter_images: () => null, generate_chapter_images: () => ({ shots: [], skipped_shot_ids: [] }) });
    setTransport(fake.transport);
    requestStop('img:9', () => fake.transport.invoke('cancel_chapter_images', { chapterId: 9 }));
    await runChapterImages(9, false, { onProgress: () => {}, onShots: () => {}, navigate });
    expect(fake.calls.map((c) => c.cmd)).toEqual(['cancel_chapter_images']);
    expect(rec.messages[0]).toEqual(['info', '已停止全章出图（已出的图保留，在途的一镜已中断，其余镜头未处理）']);
    expect(isStopRequested('img:9')).toBe(false);
    expect(useActiveJobsStore.getState().active).toEqual({});
  });

  it('counts the progress events and reports failures; a second start while running is refused', async () => {
    const rec = recordingFeedback();
    setFeedback(rec.feedback);
    const answer = deferred<unknown>();
    const fake = fakeTransport({ generate_chapter_images: () => answer.promise });
    setTransport(fake.transport);
    const progress: Array<[number, number]> = [];
    let shots: unknown[] = [];
    const job = runChapterImages(4, true, { onProgress: (d, t) => progress.push([d, t]), onShots: (s) => (shots = s), navigate });
    await tick();
    expect(fake.calls[0].args).toEqual({ chapterId: 4, overwrite: true });
    await runChapterImages(4, false, { onProgress: () => {}, onShots: () => {}, navigate });
    expect(rec.messages.shift()).toEqual(['info', '本章全章出图仍在后台进行中']);
    fake.emit('storyboard://image-progress', { phase: 'start', index: 0, total: 3 });
    fake.emit('storyboard://image-progress', { phase: 'done', ok: true, index: 1, total: 3 });
    fake.emit('storyboard://image-progress', { phase: 'done', ok: false, index: 2, total: 3 });
    answer.resolve({ shots: [{ id: 1 }], skipped_shot_ids: [] });
    await job;
    expect(progress).toEqual([
      [1, 3],
      [2, 3],
    ]);
    expect(shots).toEqual([{ id: 1 }]);
    expect(rec.messages).toEqual([['warning', '全章出图完成：成功 1 镜，失败 1 镜（失败的镜头保持原样，可单独重试）']]);
    expect(useActiveJobsStore.getState().active).toEqual({});
  });
});

describe('extra reference shots', () => {
  it('toggles a shot and refuses a fourth', () => {
    expect(toggleExtraRef([], 4)).toEqual({ chosen: [4], refused: false });
    expect(toggleExtraRef([4, 5, 6], 5)).toEqual({ chosen: [4, 6], refused: false });
    expect(toggleExtraRef([4, 5, 6], 7)).toEqual({ chosen: [4, 5, 6], refused: true });
  });
});

describe('the chapter image question', () => {
  it('lists the shots drawn afresh, drawn again and skipped as the back end splits them, and the pictures it costs', () => {
    const shot = (id: number, fields: Record<string, unknown>) => ({ id, shot_no: id, image_prompt: '雨夜', ...fields });
    const shots = [
      shot(1, {}),
      shot(2, { image_path: 'storyboard_images/1/1/a.png' }),
      shot(3, { image_path: 'storyboard_images/1/1/own.png' }),
      shot(4, { image_prompt: '  ' }),
      shot(5, { visual_kind: ' 实拍 ' }),
      shot(6, { image_path: 'storyboard_images/1/1/gone.png' }),
    ];
    const plan = chapterImagePlan(shots, new Map([[2, 'ai'], [3, 'import']]));
    expect(plan).toEqual({ fresh: [1], redrawn: [2, 6], own: [3], unprompted: [4] });
    expect(chapterImagePlanLines(plan, false)).toEqual([
      '共出图 3 张，每张调用一次生图 API（按张计费）。',
      '新出图：镜 1',
      '重画（已有 AI 图）：镜 2、6；新图设为当前，原先选定的图留在该镜的候选里',
      '跳过（自有图）：镜 3',
      '跳过（没有出图提示词）：镜 4',
    ]);
    expect(chapterImagePlanLines(plan, true)[0]).toBe('共出图 4 张，每张调用一次生图 API（按张计费）。');
    expect(chapterImagePlanLines(plan, true)[3]).toBe('覆盖自有图：镜 3；新图设为当前，原图留在候选里');
  });
});

describe('candidate strip and own-media batch state', () => {
  it('another shot drops the shown list and the expansion; the same shot keeps them', () => {
    const img = { id: 1, path: '/a.png' } as never;
    let s = candidateStripReducer(candidateStripReducer(candidateStripState(7), { type: 'loaded', images: [img] }), { type: 'set', fields: { expanded: true } });
    expect(candidateStripReducer(s, { type: 'shot', shotId: 7 })).toBe(s);
    s = candidateStripReducer(s, { type: 'shot', shotId: 8 });
    expect(s).toMatchObject({ shotId: 8, images: null, expanded: false });
    expect(candidateStripReducer(candidateStripReducer(s, { type: 'set', fields: { loading: true } }), { type: 'failed', error: '读不了' })).toMatchObject({ loading: false, error: '读不了' });
  });

  it('newly picked files start in natural order; closing forgets them', () => {
    let s = mediaBatchReducer(initialMediaBatch, { type: 'set', fields: { natural: false } });
    s = mediaBatchReducer(s, { type: 'picked', files: ['b.png', 'a.png'] });
    expect(s).toMatchObject({ files: ['b.png', 'a.png'], natural: true });
    expect(mediaBatchReducer(s, { type: 'close' }).files).toBeNull();
  });
});
