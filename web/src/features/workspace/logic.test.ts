import { describe, expect, it } from 'vitest';
import { chapterTooLongText, codePointCount, groupByVolume, progressLine, progressPercent, sidebarItems } from './logic';

describe('job lines', () => {
  it.each([
    [{ current: 2, total: 5, failed: 0, title: '' }, '后台生成中 2/5', 40],
    [{ current: 1, total: 3, failed: 1, title: '第二章' }, '后台生成中 1/3 · 1 章失败 · 第二章', 33],
    [{ current: 0, total: 0, failed: 0, title: '' }, '后台生成中 0/0', 0],
  ])('%j', (p, line, percent) => {
    expect(progressLine('后台生成中', p)).toBe(line);
    expect(progressPercent(p.current, p.total)).toBe(percent);
  });
});

it('groupByVolume keeps first-appearance order of volumes and the chapter order', () => {
  const chapters = [
    { id: 1, volume: '第一卷' },
    { id: 2, volume: '' },
    { id: 3, volume: '第一卷' },
    { id: 4, volume: '第二卷' },
    { id: 5, volume: '' },
  ];
  expect(groupByVolume(chapters).map((g) => [g.volume, g.chapters.map((c) => c.id)])).toEqual([
    ['第一卷', [1, 3]],
    ['', [2, 5]],
    ['第二卷', [4]],
  ]);
});

describe('sidebar lines', () => {
  const groups = groupByVolume([
    { id: 1, volume: '第一卷' },
    { id: 2, volume: '' },
    { id: 3, volume: '第一卷' },
  ]);
  const lines = (folded: string[]) =>
    sidebarItems(groups, new Set(folded)).map((it) => (it.kind === 'volume' ? `${it.volume || '-'}${it.shut ? '+' : ''}` : it.chapter.id));

  it.each([
    [[], ['第一卷', 1, 3, '-', 2]],
    [['第一卷'], ['第一卷+', '-', 2]],
    [['第一卷', ''], ['第一卷+', '-+']],
  ])('with %j folded', (folded, expected) => {
    expect(lines(folded)).toEqual(expected);
  });
});

it('chapterTooLongText gives the exact count, so one character past the limit reads as past it', () => {
  expect(chapterTooLongText(200_001)).toBe(
    '本章将有 200,001 字，超过单章 200,000 字的上限，未放入编辑器；请分成几章，长篇全文可用「导入 / 导出」里的「导入小说」按章节切分',
  );
  expect(chapterTooLongText(3_699_999)).toMatch(/^本章将有 3,699,999 字，/);
});

it('codePointCount counts an emoji as one character, as the back end counts 字, and a lone surrogate as one', () => {
  expect([codePointCount(''), codePointCount('字字'), codePointCount('😀😀'), codePointCount('a😀b'), codePointCount('\ud800x'), codePointCount('x\udc00')]).toEqual([0, 2, 2, 3, 2, 2]);
  expect(codePointCount('😀'.repeat(100_001))).toBe(100_001);
});
