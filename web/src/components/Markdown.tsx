import { useMemo } from 'react';
import { renderMarkdown } from '../lib/markdown';

/** A Markdown preview; the only place that inserts an HTML string. */
export function Markdown({ source, className }: { source: string; className?: string }) {
  const html = useMemo(() => renderMarkdown(source), [source]);
  return <div className={className ?? 'markdown-body'} dangerouslySetInnerHTML={{ __html: html }} />;
}
