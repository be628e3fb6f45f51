import { describe, expect, it } from 'vitest';
import { ART_STYLE_PRESETS, artStyleLine, presetForStyle, presetOptionLabel, readFitMode, subtitleNote, subtitleWarnings } from './logic';

const [first] = ART_STYLE_PRESETS;
const photoreal = ART_STYLE_PRESETS.find((p) => p.id === 'photoreal')!;
const cinematic = ART_STYLE_PRESETS.find((p) => p.id === 'cinematic_cg')!;

describe('art style presets', () => {
  it.each([
    ['', first.id],
    ['   ', first.id],
    [null, first.id],
    [`  ${photoreal.prompt}\n`, 'photoreal'],
    ['自己写的画风', undefined],
    [photoreal.prompt.slice(0, -2), undefined],
  ])('style %j selects %s', (style, id) => {
    expect(presetForStyle(style)?.id).toBe(id);
  });

  it('marks warn and block options and picks the line under the row', () => {
    expect(presetOptionLabel(first)).toBe(first.label);
    expect(presetOptionLabel(cinematic)).toBe(`${cinematic.label} ⚠️`);
    expect(presetOptionLabel(photoreal)).toBe(`${photoreal.label} ⛔`);
    expect(artStyleLine(true, photoreal).tone).toBe('warning');
    expect(artStyleLine(true, photoreal).text).toMatch(/^🔒/);
    expect(artStyleLine(false, photoreal)).toEqual({ text: '⛔ 真人风，火山图生视频会拦，需用审核宽松的生图/视频供应商', tone: 'danger' });
    expect(artStyleLine(false, cinematic)).toEqual({ text: '⚠️ 偏写实，图生视频可能偶尔被拦', tone: 'warning' });
    expect(artStyleLine(false, undefined).tone).toBe('secondary');
  });
});

describe('fit mode', () => {
  it.each([
    ['crop', 'crop'],
    ['  Crop \n', 'crop'],
    ['blur', 'blur'],
    ['cropped', 'blur'],
    ['', 'blur'],
    [null, 'blur'],
  ])('%j reads as %s', (raw, fit) => {
    expect(readFitMode(raw)).toBe(fit);
  });
});

describe('subtitle note and warnings', () => {
  it('names the default only while it applies', () => {
    expect(subtitleNote({ burn_is_default: true, content_type: 'product' })).toMatch(/^带货作品默认开启。字幕取自/);
    expect(subtitleNote({ burn_is_default: true, content_type: 'novel' })).toMatch(/^此类作品默认关闭。字幕取自/);
    expect(subtitleNote({ burn_is_default: false, content_type: 'product' })).toMatch(/^字幕取自/);
  });

  it.each([
    [{ burn: false, font_error: '字体坏了', font_rewritten: true, filter_status: 'unavailable' }, 0, ''],
    [{ burn: true, font_error: '字体坏了', font_rewritten: true, filter_status: 'available' }, 1, '字体坏了'],
    [{ burn: true, font_error: null, font_rewritten: true, filter_status: 'unknown' }, 1, '附带字幕字体此前不存在'],
    [{ burn: true, font_error: null, font_rewritten: false, filter_status: 'unavailable' }, 1, '当前 ffmpeg 不支持字幕烧录'],
  ])('%j gives %i warnings', (o, n, head) => {
    const w = subtitleWarnings(o);
    expect(w).toHaveLength(n);
    if (n) expect(w[0].startsWith(head)).toBe(true);
  });
});
