// The chapter film's texts that the storyboard and the page's resumed jobs
// (a build that ran on across a reload) both show.

/** The button text for a "film://progress" event; null for a phase it does not know. */
export function filmProgressText(p: { phase?: unknown; current?: unknown; total?: unknown } | null | undefined): string | null {
  switch (p?.phase) {
    case 'mux':
      return `合成分镜 ${Number(p.current) || 0}/${Number(p.total) || 0}`;
    case 'concat':
      return '拼接成片中…';
    case 'done':
      return '即将完成…';
    default:
      return null;
  }
}

export const filmDoneText = (layout: 'list' | 'studio') => (layout === 'list' ? '本章成片完成' : '本章成片完成，可在导出里取用');
