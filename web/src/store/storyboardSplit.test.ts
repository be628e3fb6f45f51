import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../api/invoke';
import { setFeedback } from '../lib/feedback';
import { deferred, fakeTransport, recordingFeedback } from '../test/fakeTransport';
import { parseStoredDuration, useBackgroundStoryboardStore } from './storyboardSplit';

afterEach(() => {
  setTransport(null);
  setFeedback(null);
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
      ['ai_generate_storyboard', { request: { project_id: 5, chapter_id: 9, duration_secs: 30 }, requestId: expect.any(String) }],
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
    expect(fake.calls[1].args).toEqual({ request: { project_id: 5, chapter_id: 9 }, requestId: expect.any(String) });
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
    expect(rec.messages).toEqual([['error', '生成分镜失败：尚未配置聊天 AI 供应商，请在 设置 → 聊天 添加并启用']]);
    expect(useBackgroundStoryboardStore.getState()).toMatchObject({
      generatingChapterId: null,
      failed: { chapterId: 2, text: '生成分镜失败：尚未配置聊天 AI 供应商，请在 设置 → 聊天 添加并启用' },
    });
  });

  it('stops the running split through its request id, and a stop before the call keeps it from being sent', async () => {
    const rec = recordingFeedback();
    setFeedback(rec.feedback);
    const gate = deferred<unknown[]>();
    const fake = fakeTransport({
      set_config: () => null,
      get_config: () => deferredLength.promise,
      ai_generate_storyboard: () => gate.promise,
      cancel_ai_request: () => {
        gate.reject({ code: 'CANCELLED', message: '已取消' });
        return null;
      },
    });
    const deferredLength = deferred<string>();
    setTransport(fake.transport);
    const s = useBackgroundStoryboardStore.getState();
    const run = s.start({ projectId: 5, chapterId: 9, durationSecs: 15, providerId: 4 });
    await Promise.resolve();
    s.stop();
    s.stop();
    await run;
    const sent = fake.calls.find((c) => c.cmd === 'ai_generate_storyboard');
    expect(sent?.args).toMatchObject({ request: { provider_id: 4 } });
    expect(fake.calls.filter((c) => c.cmd === 'cancel_ai_request').map((c) => c.args)).toEqual([{ requestId: (sent?.args as { requestId: string }).requestId }]);
    expect(fake.calls.some((c) => c.cmd === 'save_storyboard_from_draft')).toBe(false);
    expect(rec.messages).toEqual([['info', '已停止生成分镜']]);
    expect(useBackgroundStoryboardStore.getState()).toMatchObject({ generatingChapterId: null, requestId: null, stopping: false, failed: null });

    // Stopped while the stored length is read: nothing goes to the model.
    fake.calls.length = 0;
    rec.messages.length = 0;
    const early = s.start({ projectId: 5, chapterId: 9 });
    s.stop();
    deferredLength.resolve('30');
    await early;
    expect(fake.calls.map((c) => c.cmd)).toEqual(['get_config', 'cancel_ai_request']);
    expect(rec.messages).toEqual([['info', '已停止生成分镜']]);
  });
});
