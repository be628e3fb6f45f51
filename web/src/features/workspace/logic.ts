// The workspace page's rules that do not need a browser: the chapter list
// loader, the chapter dialog's requests, the free-work view memory and the
// small texts of the sidebar and footer.
import { chapterApi } from '../../api/commands';
import { showError } from '../../api/errors';
import type { Chapter, Project } from '../../api/types';
import { isFree } from '../../lib/contentTypes';
import { feedback, type Feedback } from '../../lib/feedback';
import { useChapterStore } from '../../store/chapter';
import { useCurrentWorkStore } from '../../store/currentWork';
import { useViewStore } from '../../store/view';

let loadSeq = 0;

/**
 * Reads the work's chapters into the chapter store. The open chapter stays
 * open (with its fresh record) while it is still listed; `select` names a
 * chapter to open instead; otherwise the first chapter opens. Only the newest
 * of overlapping loads is applied. Resolves with the list, or null when the
 * load failed or was overtaken.
 */
export async function loadChapters(projectId: number, select?: number, fb: Feedback = feedback()): Promise<Chapter[] | null> {
  const mine = ++loadSeq;
  let list: Chapter[];
  try {
    list = (await chapterApi.listChapters(projectId)) ?? [];
  } catch (e) {
    if (mine === loadSeq) showError(e, fb);
    return null;
  }
  if (mine !== loadSeq || useCurrentWorkStore.getState().currentProjectId !== projectId) return null;
  const store = useChapterStore.getState();
  const wanted = select ?? store.currentChapterId;
  store.setChapters(list);
  store.setCurrentChapter(list.find((c) => c.id === wanted) ?? list[0] ?? null);
  return list;
}

export interface ChapterDialogInput {
  /** The chapter being edited, or none for a new one. */
  chapter: Chapter | null;
  projectId: number;
  title: string;
  volume: string;
  /** The pre-filled title of a new chapter. */
  defaultTitle: string;
  /** The editor's chapter and text, sent in place of the stored text for the open chapter. */
  editor: { chapterId: number | null; body: string };
}

/** The chapter dialog's request; resolves with the chapter to open afterwards (the new one, or the edited one). */
export async function submitChapterDialog(input: ChapterDialogInput): Promise<number> {
  const title = input.title.trim();
  const volume = input.volume.trim();
  const c = input.chapter;
  if (c) {
    await chapterApi.updateChapter(c.id, {
      project_id: c.project_id,
      title: title || c.title,
      volume,
      // update_chapter replaces the whole row: the text goes along unchanged.
      content: input.editor.chapterId === c.id ? input.editor.body : c.content,
      outline: c.outline,
      order_index: c.order_index,
    });
    return c.id;
  }
  const fields: { project_id: number; title: string; volume?: string } = {
    project_id: input.projectId,
    title: title || input.defaultTitle,
  };
  if (volume) fields.volume = volume;
  return chapterApi.createChapter(fields);
}

export const newChapterTitle = (count: number, free: boolean) => (free ? `分镜集 ${count + 1}` : `第 ${count + 1} 章`);

/** The work's volume names for the dialog's suggestions, filtered by the typed text. */
export function volumeSuggestions(chapters: readonly Chapter[], typed: string): string[] {
  const names = [...new Set(chapters.map((c) => c.volume ?? '').filter((v) => v !== ''))];
  const t = typed.trim();
  return t ? names.filter((v) => v.includes(t)) : names;
}

export function neighbours(chapters: readonly Chapter[], id: number | null): { prev: Chapter | null; next: Chapter | null } {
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

// The view used before entering free works, kept while the page lives.
const viewMemory: { lastId: number | null; lastFree: boolean; saved: string | null } = {
  lastId: null,
  lastFree: false,
  saved: null,
};

/** Free works open in the storyboard view; leaving them brings back the view used before. */
export function applyViewMemory(project: Pick<Project, 'id' | 'content_type'> | null): void {
  if (!project || project.id === viewMemory.lastId) return;
  const free = isFree(project.content_type);
  const view = useViewStore.getState();
  if (free) {
    if (!viewMemory.lastFree) viewMemory.saved = view.editorView;
    view.setEditorView('storyboard');
  } else if (viewMemory.lastFree) {
    if (viewMemory.saved !== null) view.setEditorView(viewMemory.saved);
    viewMemory.saved = null;
  }
  viewMemory.lastId = project.id;
  viewMemory.lastFree = free;
}

/** For tests: forget the view memory. */
export function resetViewMemory(): void {
  viewMemory.lastId = null;
  viewMemory.lastFree = false;
  viewMemory.saved = null;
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
