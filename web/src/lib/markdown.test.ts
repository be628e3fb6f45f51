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
