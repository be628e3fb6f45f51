import { describe, expect, it } from 'vitest';
import { renderMarkdown } from './markdown';

describe('renderMarkdown', () => {
  it('renders CommonMark', () => {
    expect(renderMarkdown('# 第一章\n\n**加粗**')).toBe('<h1>第一章</h1>\n<p><strong>加粗</strong></p>\n');
  });

  it.each([
    ['a script tag', '<script>alert(1)</script>', '<script'],
    ['an inline handler', '段落 <img src=x onerror=alert(1)>', '<img'],
    ['a javascript link', '[点我](javascript:alert(1))', 'href="javascript'],
  ])('leaves %s inert', (_, src, forbidden) => {
    expect(renderMarkdown(src)).not.toContain(forbidden);
  });
});

describe('renderMarkdown with kept line breaks', () => {
  it('turns a line break inside a paragraph into a hard break and keeps HTML inert', () => {
    expect(renderMarkdown('第一行\n第二行', { breaks: true })).toBe('<p>第一行<br />\n第二行</p>\n');
    expect(renderMarkdown('第一行\n第二行')).toBe('<p>第一行\n第二行</p>\n');
    expect(renderMarkdown('正文\n<img src=x onerror=alert(1)>', { breaks: true })).not.toContain('<img');
  });
});
