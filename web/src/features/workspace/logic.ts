// The workspace's decisions that need no browser: chapter titles and
// neighbours, volume suggestions and groups, the small texts of the sidebar
// and footer, and the tags of version sources.
import type { Chapter, Project } from '../../api/types';
import { withFields } from '../../lib/fields';
import { groupedNumber } from '../../lib/format';

export const newChapterTitle = (count: number, free: boolean) => (free ? `分镜集 ${count + 1}` : `第 ${count + 1} 章`);

/** The work's volume names for the dialog's suggestions, filtered by the typed text. */
export function volumeSuggestions(chapters: readonly Pick<Chapter, 'volume'>[], typed: string): string[] {
  const names = [...new Set(chapters.map((c) => c.volume ?? '').filter((v) => v !== ''))];
  const t = typed.trim();
  return t ? names.filter((v) => v.includes(t)) : names;
}

export function neighbours<C extends { id: number }>(chapters: readonly C[], id: number | null): { prev: C | null; next: C | null } {
  const i = chapters.findIndex((c) => c.id === id);
  if (i < 0) return { prev: null, next: null };
  return { prev: chapters[i - 1] ?? null, next: chapters[i + 1] ?? null };
}

export const progressPercent = (current: number, total: number) => (total > 0 ? Math.round((current / total) * 100) : 0);

export function progressLine(label: string, p: { current: number; total: number; failed: number; title: string }): string {
  let s = `${label} ${p.current}/${p.total}`;
  if (p.failed > 0) s += ` · ${p.failed} 章失败`;
  if (p.title) s += ` · ${p.title}`;
  return s;
}

/** "{genre} · {word count}" under a work's title. */
export function workLine(p: Pick<Project, 'genre' | 'word_count'>, words: (n: number) => string): string {
  return `${p.genre ? p.genre : '未分类'} · ${words(p.word_count ?? 0)}`;
}

export interface VolumeGroup<C> {
  volume: string;
  chapters: C[];
}

/** Groups chapters by volume in order of each volume's first appearance. */
export function groupByVolume<C extends { volume?: string | null }>(chapters: readonly C[]): VolumeGroup<C>[] {
  const groups = new Map<string, VolumeGroup<C>>();
  for (const c of chapters) {
    const v = c.volume ?? '';
    let g = groups.get(v);
    if (!g) {
      g = { volume: v, chapters: [] };
      groups.set(v, g);
    }
    g.chapters.push(c);
  }
  return [...groups.values()];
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

/** One line of the chapter sidebar: a volume's heading or one of its chapters. */
export type SidebarItem<C> = { kind: 'volume'; volume: string; shut: boolean } | { kind: 'chapter'; volume: string; chapter: C };

/** The sidebar's lines in order: each volume's heading, then its chapters unless the volume is folded. */
export function sidebarItems<C extends { volume?: string | null }>(
  groups: readonly VolumeGroup<C>[],
  collapsed: ReadonlySet<string>,
): SidebarItem<C>[] {
  const items: SidebarItem<C>[] = [];
  for (const g of groups) {
    const shut = collapsed.has(g.volume);
    items.push({ kind: 'volume', volume: g.volume, shut });
    if (!shut) for (const chapter of g.chapters) items.push({ kind: 'chapter', volume: g.volume, chapter });
  }
  return items;
}

/** The work's word count from its chapters' counts. */
export const totalWords = (chapters: readonly { word_count?: number | null }[]) =>
  chapters.reduce((n, c) => n + (c.word_count ?? 0), 0);

/**
 * The longest chapter text the editor takes, in UTF-16 units (one per Chinese
 * character): far beyond any serial's chapter, and short enough that typing
 * stays within a frame. A longer text belongs in several chapters.
 */
export const CHAPTER_MAX_LENGTH = 200_000;

/** Whether replacing `selected` units of a `length`-unit text by `inserted` units stays within the limit. */
export const fitsChapter = (length: number, selected: number, inserted: number) => length - selected + inserted <= CHAPTER_MAX_LENGTH;

/** Characters as the back end counts 字: code points, an emoji one. Never more than `s.length`, so a text whose length fits needs no count. */
export function codePointCount(s: string): number {
  let n = s.length;
  for (let i = 0; i < s.length - 1; i++) {
    const c = s.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff) {
      const d = s.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        n--;
        i++;
      }
    }
  }
  return n;
}

/** The exact count: rounded to 万, one unit past the limit would read as within it. */
export const chapterTooLongText = (length: number) =>
  `本章将有 ${groupedNumber(length)} 字，超过单章 ${groupedNumber(CHAPTER_MAX_LENGTH)} 字的上限，未放入编辑器；请分成几章，长篇全文可用「导入 / 导出」里的「导入小说」按章节切分`;

// ---- the workspace's own state ----

export interface ChapterDialogFields<C> {
  open: boolean;
  /** The chapter being edited, or none for a new one. */
  chapter: C | null;
  title: string;
  volume: string;
  /** Renews the dialog's fields for each opening. */
  n: number;
}

export interface WorkspacePage<C> {
  loading: boolean;
  dialog: ChapterDialogFields<C>;
  styleOpen: boolean;
  /** Renews the style dialog for each opening. */
  styleN: number;
  historyOpen: boolean;
  /** A switch that waits for a save under way shows that it waits. */
  switching: boolean;
  /** The summaries asked for from a chapter's menu while they run, each with its 停止. */
  summaries: SummaryRun[];
}

export interface SummaryRun {
  chapterId: number;
  title: string;
  requestId: string;
}

export const initialWorkspace = <C>(): WorkspacePage<C> => ({
  // Loading from the first render on: the load starts as the workspace mounts.
  loading: true,
  dialog: { open: false, chapter: null, title: '', volume: '', n: 0 },
  styleOpen: false,
  styleN: 0,
  historyOpen: false,
  switching: false,
  summaries: [],
});

export type WorkspaceEvent<C> =
  | { type: 'openDialog'; chapter: C | null; title: string; volume: string }
  | { type: 'closeDialog' }
  | { type: 'style'; open: boolean }
  | { type: 'summaryStarted'; run: SummaryRun }
  | { type: 'summaryEnded'; requestId: string };

export const workspaceReducer = withFields(function workspaceReducer<C>(s: WorkspacePage<C>, e: WorkspaceEvent<C>): WorkspacePage<C> {
  switch (e.type) {
    case 'openDialog':
      return { ...s, dialog: { open: true, chapter: e.chapter, title: e.title, volume: e.volume, n: s.dialog.n + 1 } };
    case 'closeDialog':
      return { ...s, dialog: { ...s.dialog, open: false } };
    case 'style':
      return e.open ? { ...s, styleOpen: true, styleN: s.styleN + 1 } : { ...s, styleOpen: false };
    case 'summaryStarted':
      return { ...s, summaries: [...s.summaries, e.run] };
    case 'summaryEnded':
      return { ...s, summaries: s.summaries.filter((r) => r.requestId !== e.requestId) };
  }
});

// ---- the version history's state ----

export interface VersionsState<M, V extends { id: number }> {
  list: M[];
  loading: boolean;
  selected: V | null;
  snapshotting: boolean;
}

export type VersionsEvent<M> =
  | { type: 'opened' }
  | { type: 'loaded'; list?: M[] }
  /** A deleted version is no longer shown. */
  | { type: 'deleted'; id: number };

export const INITIAL_VERSIONS = { list: [], loading: false, selected: null, snapshotting: false };

export const versionsReducer = withFields(function versionsReducer<M, V extends { id: number }>(
  s: VersionsState<M, V>,
  e: VersionsEvent<M>,
): VersionsState<M, V> {
  switch (e.type) {
    case 'opened':
      return { ...s, selected: null, list: [] };
    case 'loaded':
      return { ...s, loading: false, list: e.list ?? s.list };
    case 'deleted':
      return s.selected?.id === e.id ? { ...s, selected: null } : s;
  }
});

// ---- the chapter and style dialogs' state ----

export interface ChapterFields {
  title: string;
  volume: string;
  busy: boolean;
}

export interface StyleFields {
  prompt: string;
  sample: string;
  asDefault: boolean;
  saving: boolean;
}

// ---- the chapter sidebar's state ----

export interface SidebarState<C> {
  /** The folded volumes by name. */
  collapsed: ReadonlySet<string>;
  /** The chapter the list's context menu was opened on. */
  contextFor: C | null;
}

export type SidebarEvent = { type: 'toggle'; volume: string };

export const sidebarReducer = withFields(function sidebarReducer<C>(s: SidebarState<C>, e: SidebarEvent): SidebarState<C> {
  const collapsed = new Set(s.collapsed);
  if (collapsed.has(e.volume)) collapsed.delete(e.volume);
  else collapsed.add(e.volume);
  return { ...s, collapsed };
});
