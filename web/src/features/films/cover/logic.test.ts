import { describe, expect, it } from 'vitest';
import { coverNote, frameTimeHint, frameTimePlaceholder, frameTimeToSend, shotOptionLabel, titleSuggestions } from './logic';

describe('frame time', () => {
  it.each([
    ['shot', 0.5, 1, 0.5],
    ['shot', 3, 1.04, 1.04],
    ['shot', -2, 1, 0],
    ['shot', 3, null, 3],
    ['shot', 3, 0, 3],
    ['shot', null, 1, undefined],
    ['shot', Number.NaN, 1, undefined],
    ['file', 0.5, 1, undefined],
  ] as const)('%s %j of a %j s clip sends %j', (source, value, secs, sent) => {
    expect(frameTimeToSend(source, value, secs)).toBe(sent);
  });

  it.each([
    [{ has_video: true, video_secs: 1.5 }, '留空 = 视频中点', '本镜视频 1.50 秒，可填 0–1.50；留空取中点，填到片尾取最后一帧'],
    [{ has_video: true, video_secs: null }, '留空 = 首帧', '读不到视频时长：留空取首帧，超出视频长度时取最后一帧'],
    [{ has_video: false, video_secs: null }, '该镜用分镜图', null],
  ])('%j: placeholder and hint', (shot, placeholder, hint) => {
    expect(frameTimePlaceholder(shot)).toBe(placeholder);
    expect(frameTimeHint(shot)).toBe(hint);
  });
});

describe('labels', () => {
  it('names shots by index, text and kind', () => {
    expect(shotOptionLabel({ index: 2, label: '雨夜街头', has_video: true })).toBe('第 2 镜 · 雨夜街头（视频帧）');
    expect(shotOptionLabel({ index: 5, label: '  ', has_video: false })).toBe('第 5 镜 · （无文字）（分镜图）');
  });

  it('dedupes title suggestions and drops blanks', () => {
    expect(titleSuggestions(' 作品 ', ['好物', '', '作品', '好物 ', '  '])).toEqual(['作品', '好物']);
    expect(titleSuggestions('', [])).toEqual([]);
  });

  it('names the fit mode and the candidates in the note', () => {
    expect(coverNote(' Crop', false)).toContain('（当前：裁切铺满）');
    expect(coverNote('blur', false)).toContain('（当前：完整显示 + 模糊背景）');
    expect(coverNote('blur', false).endsWith('界面区域。')).toBe(true);
    expect(coverNote('blur', true).endsWith('标题下拉里有商品的标题候选。')).toBe(true);
  });
});
