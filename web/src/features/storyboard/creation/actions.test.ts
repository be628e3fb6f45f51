import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../../api/invoke';
import { setFeedback } from '../../../lib/feedback';
import { useChapterStore } from '../../../store/chapter';
import { fakeTransport, recordingFeedback } from '../../../test/fakeTransport';
import { generateFromIdea, regenerateStoryboard } from './actions';

afterEach(() => {
  setTransport(null);
  setFeedback(null);
});

const backEnd = () =>
  fakeTransport({
    get_config: () => '60',
    set_config: () => null,
    chapter_artifact_summary: () => ({ shots: 2, shots_with_image: 0, user_images: 0, videos: 0, audios: 0 }),
    ai_generate_storyboard: () => [{ scene: 'a' }],
    save_storyboard_from_draft: () => [{ id: 1 }],
    save_chapter_content: () => 7,
  });

const flush = () => new Promise((r) => setTimeout(r, 0));

// The fake back end and the recorded messages, in place for one test.
const setUp = () => {
  const rec = recordingFeedback();
  setFeedback(rec.feedback);
  const fake = backEnd();
  setTransport(fake.transport);
  return { rec, fake };
};

describe('regeneration', () => {
  it('splits a chapter without shots at once, with its stored length', async () => {
    const { rec, fake } = setUp();
    await regenerateStoryboard(1, 2, 5, 0);
    expect(rec.confirms).toHaveLength(0);
    expect(fake.calls.find((c) => c.cmd === 'ai_generate_storyboard')?.args).toEqual({
      request: { project_id: 1, chapter_id: 2, provider_id: 5, duration_secs: 60 },
      requestId: expect.any(String),
    });
  });

  it('asks before replacing and splits only after the confirmation', async () => {
    const { rec, fake } = setUp();
    await regenerateStoryboard(1, 2, null, 2);
    expect(rec.confirms[0]).toMatchObject({ title: '重新生成分镜', okText: '替换生成', okDanger: false });
    expect(fake.calls.some((c) => c.cmd === 'ai_generate_storyboard')).toBe(false);
    rec.confirms[0].onOk?.();
    await flush();
    await flush();
    const split = fake.calls.find((c) => c.cmd === 'ai_generate_storyboard');
    expect(split?.args).toEqual({ request: { project_id: 1, chapter_id: 2, duration_secs: 60 }, requestId: expect.any(String) });
    expect(fake.calls.find((c) => c.cmd === 'save_storyboard_from_draft')?.args).toMatchObject({ replace: true });
  });
});

describe('idea box', () => {
  it('refuses a blank idea', async () => {
    const { rec, fake } = setUp();
    await generateFromIdea({ workId: 1, chapterId: 2, text: '  \n', durationSecs: 30 });
    expect(rec.messages).toEqual([['warning', '先写一句想做什么，或贴一段脚本']]);
    expect(fake.calls).toHaveLength(0);
  });

  it('keeps the trimmed idea as the chapter text, then splits with the chosen length (0 stored too)', async () => {
    const { fake } = setUp();
    useChapterStore.getState().setCurrentChapter({ id: 2, project_id: 1, title: 't', content: '', word_count: 0 } as never);
    await generateFromIdea({ workId: 1, chapterId: 2, text: ' 30 秒咖啡店 ', durationSecs: 0 });
    expect(fake.calls.map((c) => c.cmd)).toEqual(['save_chapter_content', 'set_config', 'ai_generate_storyboard', 'save_storyboard_from_draft']);
    expect(fake.calls[0].args).toEqual({ id: 2, content: '30 秒咖啡店' });
    expect(fake.calls[1].args).toEqual({ key: 'free_storyboard_duration.2', value: '0' });
    expect(useChapterStore.getState().currentChapter).toMatchObject({ content: '30 秒咖啡店', word_count: 7 });
  });
});
