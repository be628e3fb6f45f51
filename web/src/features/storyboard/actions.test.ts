import { afterEach, expect, it } from 'vitest';
import { setTransport } from '../../api/invoke';
import { deferred, fakeTransport, recordingFeedback } from '../../test/fakeTransport';
import { reconcileChapterOnce, saveShot, sendOrder } from './actions';
import type { Shot } from './logic';

const shot = { id: 4, project_id: 1, chapter_id: 2, shot_no: 1, order_index: 0, scene: '旧', video_prompt: '推' } as Shot;

afterEach(() => setTransport(null));

it('a save sends the whole shot with the change; a refusal is shown and reported', async () => {
  const fake = fakeTransport({ update_storyboard_shot: () => null });
  setTransport(fake.transport);
  const fb = recordingFeedback();
  expect(await saveShot(shot, { scene: '新' }, { alwaysVideoPrompt: false }, fb.feedback)).toBe(true);
  expect(fake.calls[0].args).toMatchObject({ id: 4, input: { scene: '新', project_id: 1, chapter_id: 2, action: '' } });
  expect('video_prompt' in (fake.calls[0].args.input as object)).toBe(false);

  fake.handlers.update_storyboard_shot = () => {
    throw { code: 'NOT_FOUND', message: "分镜 '4' 不存在" };
  };
  expect(await saveShot(shot, { scene: '新' }, { alwaysVideoPrompt: true }, fb.feedback)).toBe(false);
  expect(fb.messages).toEqual([['error', "分镜 '4' 不存在"]]);
});

it('a refused order is shown and the stored order read again', async () => {
  const fake = fakeTransport({
    reorder_storyboard_shots: () => {
      throw { code: 'INVALID_INPUT', message: '顺序不完整' };
    },
  });
  setTransport(fake.transport);
  const fb = recordingFeedback();
  let reloads = 0;
  await sendOrder(2, [{ ...shot, id: 5 }, shot], () => reloads++, fb.feedback);
  expect(fake.calls[0].args).toEqual({ chapterId: 2, ids: [5, 4] });
  expect(reloads).toBe(1);
  expect(fb.messages).toEqual([['error', '顺序不完整']]);
});

it("a chapter's picture check runs once a page load; every layout waiting on it hears the count, the writer once", async () => {
  const answer = deferred<number>();
  const fake = fakeTransport({ reconcile_chapter_images: () => answer.promise });
  setTransport(fake.transport);
  const fb = recordingFeedback();
  // The first layout is replaced by another before the check answers.
  const first = reconcileChapterOnce(7, fb.feedback);
  const second = reconcileChapterOnce(7, fb.feedback);
  answer.resolve(2);
  expect(await Promise.all([first, second])).toEqual([2, 2]);
  expect(fb.messages).toEqual([['warning', '检测到 2 个分镜的出图文件缺失或损坏，已标为待重出']]);
  // A layout opened after the answer read the marks already.
  expect(await reconcileChapterOnce(7, fb.feedback)).toBe(0);
  expect(fake.calls.filter((c) => c.cmd === 'reconcile_chapter_images')).toHaveLength(1);

  fake.handlers.reconcile_chapter_images = () => {
    throw { code: 'NOT_FOUND', message: '章节不存在' };
  };
  expect(await reconcileChapterOnce(8, fb.feedback)).toBe(0);
  expect(fb.messages).toHaveLength(1);
});
