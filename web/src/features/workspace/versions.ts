// Chapter versions as the history drawer shows them.

export interface ChapterVersionMeta {
  id: number;
  chapter_id: number;
  title: string;
  word_count: number;
  source: string;
  created_at: string;
}

export interface ChapterVersion extends ChapterVersionMeta {
  content: string;
}

/** The tag of a version's source and its colour variable. */
export function versionTag(source: string): { label: string; color: string } {
  switch (source) {
    case 'ai_chapter':
      return { label: 'AI 整章', color: 'var(--brand)' };
    case 'ai_revise':
      return { label: 'AI 审校', color: 'var(--warning)' };
    case 'ai_candidate':
      return { label: '采纳候选前', color: 'var(--brand)' };
    case 'rename':
      return { label: '改名前', color: 'var(--text-secondary)' };
    case 'auto':
      return { label: '自动', color: 'var(--text-muted)' };
    default:
      return { label: '手动', color: 'var(--success)' };
  }
}
