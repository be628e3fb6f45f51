import { useMemo } from 'react';
import { renderMarkdown } from '../lib/markdown';

/** A Markdown preview; the only place that inserts an HTML string. */
export function Markdown({ source, className, breaks }: { source: string; className?: string; breaks?: boolean }) {
  const html = useMemo(() => renderMarkdown(source, { breaks }), [source, breaks]);
  return <div className={className ?? 'markdown-body'} dangerouslySetInnerHTML={{ __html: html }} />;
}
