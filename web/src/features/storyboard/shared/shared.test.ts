import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../../api/invoke';
import { setFeedback } from '../../../lib/feedback';
import { fakeTransport, recordingFeedback } from '../../../test/fakeTransport';
import { chapterDurationSecs, formatDuration, shotDurationSecs } from './duration';
import { confirmReplaceShots, replaceConfirmText } from './replaceConfirm';
import { avatarColors } from './vocabulary';

afterEach(() => {
  setTransport(null);
  setFeedback(null);
});

describe('shot duration estimate', () => {
  it.each([
    [{ narration: '一二三四五 六七八九十' }, 2.75],
    [{ narration: '', shot_type: '特写' }, 2.5],
    [{ narration: ' \n', shot_type: '远景' }, 3.5],
    [{ shot_type: '全景' }, 3.5],
    [{ narration: '嗯' }, 1.6],
  ])('%j lasts %d s', (shot, secs) => expect(shotDurationSecs(shot)).toBeCloseTo(secs, 6));

  it('sums a chapter and shows minutes from 60 s on', () => {
    expect(chapterDurationSecs([{ narration: '一二三四五六七八九十' }, { shot_type: '特写' }])).toBeCloseTo(5.25, 6);
    expect(formatDuration(75.04)).toBe('1分15秒');
    expect(formatDuration(59.94)).toBe('59.9s');
  });
});

describe('replace confirmation', () => {
  const summary = { shots: 5, shots_with_image: 3, user_images: 1, videos: 2, audios: 0 };
  it('names what loses its shot, warns only when something does, and is cautious without a summary', () => {
    expect(replaceConfirmText(summary, 9, '并导入 4 个新分镜')).toEqual({
      text: '将替换本章现有 5 个分镜，其中 3 张图（含 1 张自有图）、2 个视频、0 条配音将不再显示（文件不会被删除，但会与分镜失联），并导入 4 个新分镜，确定继续？',
      danger: true,
    });
    expect(replaceConfirmText({ ...summary, shots_with_image: 0, user_images: 0, videos: 0 }, 9)).toEqual({
      text: '将替换本章现有 5 个分镜，确定继续？',
      danger: false,
    });
    expect(replaceConfirmText(null, 9)).toEqual({
      text: '将替换本章已有的 9 个分镜，未能统计受影响的图/视频/配音，替换后它们可能不再显示，确定继续？',
      danger: true,
    });
  });

  it('still asks when the summary fails, and acts only on confirmation', async () => {
    const rec = recordingFeedback();
    setFeedback(rec.feedback);
    setTransport(fakeTransport({ chapter_artifact_summary: () => Promise.reject('boom') }).transport);
    let ran = 0;
    await confirmReplaceShots({ chapterId: 3, fallbackCount: 4, title: '重新生成分镜', okText: '替换生成', onOk: () => ran++ });
    expect(rec.confirms).toHaveLength(1);
    expect(rec.confirms[0]).toMatchObject({ title: '重新生成分镜', okText: '替换生成', okDanger: true });
    expect(String(rec.confirms[0].content)).toContain('已有的 4 个分镜');
    expect(ran).toBe(0);
    rec.confirms[0].onOk?.();
    expect(ran).toBe(1);
  });
});

it('picks avatar colours by the name hash', () => {
  // "A" is 65, 65 mod 6 = 5; "" stays at 0.
  expect(avatarColors('A')).toEqual(['#c084fc', '#9333ea']);
  expect(avatarColors('')).toEqual(['#f472b6', '#db2777']);
});
