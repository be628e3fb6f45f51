import MarkdownIt from 'markdown-it';

// CommonMark with raw HTML off: chapter text and AI replies are outside
// input, so any HTML in them is shown as text, never run. Links may only
// use the schemes markdown-it itself allows (no javascript:, vbscript:, …).
const md = new MarkdownIt('commonmark', { html: false, linkify: false, typographer: false });
// The same, with every line break inside a paragraph kept (chapter previews).
const mdBreaks = new MarkdownIt('commonmark', { html: false, linkify: false, typographer: false, breaks: true });

export function renderMarkdown(source: string, options: { breaks?: boolean } = {}): string {
  return (options.breaks ? mdBreaks : md).render(source ?? '');
}
