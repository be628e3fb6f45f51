import { describe, expect, it } from 'vitest';
import { coverPrompt, fileName, footerLeft, keptGenre, placeholderGradient, shelfCount, statusClass } from './logic';

describe('bookshelf helpers', () => {
  it('placeholder gradients go by id modulo 5', () => {
    expect(placeholderGradient(5)).toBe(placeholderGradient(0));
    expect(placeholderGradient(1)).toBe('linear-gradient(135deg,#818cf8,#6366f1)');
    expect(new Set([0, 1, 2, 3, 4].map(placeholderGradient)).size).toBe(5);
  });

  it.each([
    [{ genre: '玄幻', title: '星河', summary: '少年逆天改命' }, '竖版小说封面插画，玄幻题材，《星河》，少年逆天改命，氛围契合、构图精美、高质量插画，画面不含任何文字'],
    [{ genre: '', title: '星河', summary: '' }, '竖版小说封面插画，《星河》，氛围契合、构图精美、高质量插画，画面不含任何文字'],
  ])('cover prompt %#', (w, text) => expect(coverPrompt(w)).toBe(text));

  it.each([
    [[12000, 10000], null, '2 部作品 · 共 2.2 万字'],
    [[], null, '0 部作品 · 共 0 字'],
    [[147], 3, '匹配 1 / 3 部作品 · 共 147 字'],
    [[], 3, '匹配 0 / 3 部作品'],
  ] as const)('header of the works %j of %j', (counts, all, text) =>
    expect(shelfCount(counts.map((word_count) => ({ word_count })), all)).toBe(text),
  );

  it.each([
    ['连载中', 'status-serial'],
    ['已完结', 'status-done'],
    ['草稿', 'status-other'],
    ['别的', 'status-other'],
  ])('status %s', (s, c) => expect(statusClass(s)).toBe(c));

  // The new-work form's genre when the content type changes.
  it.each([
    ['product', '玄幻', '不限'],
    ['product', '美妆', '美妆'],
    ['novel', '不限', '玄幻'],
    ['science_video', '历史', '历史'],
    ['course', undefined, '不限'],
  ])('genre for %s after %s', (type, genre, want) => expect(keptGenre(type, genre)).toBe(want));

  it('file names of both path styles', () => {
    expect(fileName('project_bgm/3/雨夜.mp3')).toBe('雨夜.mp3');
    expect(fileName('C:\\音乐\\a.ogg')).toBe('a.ogg');
    expect(fileName(null)).toBe('');
  });
});

describe('card footer', () => {
  it.each([
    [{ content_type: 'novel', chapter_count: 3, word_count: 12345 }, '1.2 万字 · 3 章', false],
    [{ content_type: 'kids', chapter_count: 1, word_count: 9999 }, '9999 字 · 1 章', false],
    [{ content_type: 'novel', chapter_count: 0, word_count: 0 }, '待开写 · 去生成章节', true],
    [{ content_type: 'free', chapter_count: 0, word_count: 0 }, '分镜工作台 · 0 个分镜集', false],
    [{ content_type: 'free', chapter_count: 2, word_count: 50 }, '分镜工作台 · 2 个分镜集', false],
    // An unknown type counts as a novel.
    [{ content_type: 'poem', chapter_count: 2, word_count: 10 }, '10 字 · 2 章', false],
  ])('%j', (p, text, toWrite) => expect(footerLeft(p)).toEqual({ text, toWrite }));
});
