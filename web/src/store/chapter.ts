import { create } from 'zustand';
import { chapterApi } from '../api/commands';
import type { Chapter } from '../api/types';
import { loadedInWorkspace, readSession, writeSession } from '../lib/storage';
import { useCurrentWorkStore } from './currentWork';

/** A chapter without its text: what lists and the sidebar need. */
export type ChapterMeta = Omit<Chapter, 'content'>;

// Chapter texts live outside the reactive store: a work of thousands of
// chapters holds megabytes of text, and nothing that renders the list should
// copy, compare or subscribe to it.
const texts = new Map<number, string>();
// Each text the page writes itself gets a number, so that a list requested
// before that write does not bring back the older text.
let writeSeq = 0;
const writtenAt = new Map<number, number>();

/** The stored text of a listed chapter, as the page last knows it. */
export function chapterText(id: number): string | undefined {
  return texts.get(id);
}

/** Taken just before requesting a chapter list; handed to setChapters with its answer. */
export function chapterTextMark(): number {
  return writeSeq;
}

export interface ChapterListRequest {
  projectId: number;
  /** chapterTextMark() when the request went out. */
  mark: number;
  list: Promise<Chapter[]>;
  /**
   * The first chapters of a long list, when they arrived while the rest was
   * still on its way; null when the list came whole (or not at all).
   */
  first: Promise<Chapter[] | null>;
  /**
   * Lets the rest of a long list be asked for: the workspace calls it once it
   * shows the first chapters, so that sending and reading tens of megabytes
   * do not hold up that first frame. Without a call it goes after a while.
   */
  release(): void;
}

// How long the rest of a long list waits for release() at most.
const RELEASE_MS = 1500;

let inflight: ChapterListRequest | null = null;

/**
 * How many chapters are asked for on their own before the whole list: a
 * screenful of the list and the chapter to open, a few hundred kilobytes
 * where the whole list of a long work is tens of megabytes.
 */
export const FIRST_CHAPTERS = 50;

/**
 * A request for a work's chapters. `fresh` always sends a new one; otherwise
 * one still under way for the same work is shared, so that the page can ask
 * as soon as a work is opened, before the workspace's script has arrived.
 */
export function requestChapterList(projectId: number, fresh = true): ChapterListRequest {
  if (!fresh && inflight && inflight.projectId === projectId) return inflight;
  let giveFirst!: (first: Chapter[] | null) => void;
  const first = new Promise<Chapter[] | null>((resolve) => (giveFirst = resolve));
  // The first chapters come by themselves, so that one opens before the rest
  // has been sent and read; the whole list is asked for once they are in,
  // unless they were all there is.
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  const whole = () => chapterApi.listChapters(projectId).then((l) => l ?? []);
  const list = chapterApi.listChapters(projectId, (l) => giveFirst(l), FIRST_CHAPTERS).then(
    (head) => {
      if (!head || head.length < FIRST_CHAPTERS) return head ?? [];
      giveFirst(head);
      const timer = setTimeout(release, RELEASE_MS);
      return released.then(() => {
        clearTimeout(timer);
        return whole();
      });
    },
    () => whole(),
  );
  const request: ChapterListRequest = { projectId, mark: writeSeq, list, first, release };
  inflight = request;
  const done = () => {
    giveFirst(null);
    if (inflight === request) inflight = null;
  };
  list.then(done, done);
  return request;
}

// The request sent as a work was opened, until the workspace takes it: the
// workspace's script can arrive after the answer has.
let opening: { request: ChapterListRequest; answeredAt: number | null } | null = null;
const OPENING_KEPT_MS = 5000;

/**
 * Asks for the chapters of the work being opened, unless that is under way
 * already. Resolves once its first chapters are shown, or the list came
 * whole, or it failed.
 */
export function openChapterList(projectId: number): Promise<void> {
  // A request under way for the work is shared, not sent again.
  const entry = { request: requestChapterList(projectId, false), answeredAt: null as number | null };
  opening = entry;
  // The first chapters are shown as soon as they are in, so that the
  // workspace comes up with them rather than rendering twice.
  const shown = entry.request.first.then((first) => {
    if (first && opening === entry && useCurrentWorkStore.getState().currentProjectId === projectId)
      showFirstChapters(projectId, first, entry.request.mark);
  });
  entry.request.list.then(
    () => (entry.answeredAt = Date.now()),
    () => {
      if (opening === entry) opening = null;
    },
  );
  // `first` settles with null once the list has come whole or failed.
  return shown;
}

/**
 * The workspace's request: the one sent as the work was opened (under way,
 * or answered less than 5 s ago), taken once; otherwise one under way for the
 * work, or a new one.
 */
export function claimChapterList(projectId: number): ChapterListRequest {
  const o = opening;
  opening = null;
  if (o && o.request.projectId === projectId && (o.answeredAt === null || Date.now() - o.answeredAt < OPENING_KEPT_MS))
    return o.request;
  return requestChapterList(projectId, false);
}

/** The first part of a work opened afresh, unless the work's list is shown already or the chapter to reopen is not in it. */
function showFirstChapters(projectId: number, first: readonly Chapter[], mark: number): void {
  const store = useChapterStore.getState();
  if (store.chapters.length > 0 && store.chapters.every((c) => c.project_id === projectId)) return;
  const wanted = sessionChapterId(projectId);
  if (wanted !== null && !first.some((c) => c.id === wanted)) return;
  store.setChapters(first, mark, true);
  const chapters = useChapterStore.getState().chapters;
  store.setCurrentChapter(chapters.find((c) => c.id === wanted) ?? chapters[0] ?? null);
}

function metaOf(c: Chapter | ChapterMeta): ChapterMeta {
  if (!('content' in c)) return c;
  const { content: _content, ...meta } = c;
  return meta;
}

function withText(c: Chapter | ChapterMeta): Chapter {
  const text = texts.get(c.id);
  if (text !== undefined) return { ...metaOf(c), content: text };
  return 'content' in c ? c : { ...c, content: '' };
}

interface ChapterState {
  chapters: ChapterMeta[];
  /** Only the first part of the work's chapters is listed yet; what counts or orders them waits. */
  partial: boolean;
  currentChapterId: number | null;
  /** The open chapter with its text. */
  currentChapter: Chapter | null;
  /**
   * Replaces the list. With `requestedAt` (chapterTextMark() before the
   * request), a chapter whose text the page wrote after that keeps its text,
   * title and count. `partial` marks the first part of a list still arriving.
   */
  setChapters(chapters: readonly Chapter[], requestedAt?: number, partial?: boolean): void;
  setCurrentChapter(c: Chapter | ChapterMeta | null | undefined): void;
  patchChapter(id: number, fields: Partial<Chapter>): void;
  clear(): void;
}

// The open chapter, for the work's next load after a reload of the page.
const OPEN_CHAPTER_KEY = 'scrivane.openChapter';

let restoring = loadedInWorkspace;

/** The chapter that was open in the work before the page reloaded, or null; asked until the first list is in. */
export function sessionChapterId(projectId: number): number | null {
  if (!restoring) return null;
  const [project, chapter] = (readSession(OPEN_CHAPTER_KEY) ?? '').split(':').map(Number);
  return project === projectId && Number.isInteger(chapter) && chapter > 0 ? chapter : null;
}

/** After the first chapter list of the page: later loads open the work as usual. */
export function endSessionRestore(): void {
  restoring = false;
}

export const useChapterStore = create<ChapterState>()((set, get) => ({
  chapters: [],
  partial: false,
  currentChapterId: null,
  currentChapter: null,
  setChapters: (list, requestedAt, partial = false) => {
    const before = new Map(get().chapters.map((c) => [c.id, c]));
    const kept = new Map<number, string>();
    const metas = list.map((c) => {
      const local = requestedAt !== undefined && (writtenAt.get(c.id) ?? -1) > requestedAt ? texts.get(c.id) : undefined;
      const prev = before.get(c.id);
      if (local !== undefined && prev) {
        kept.set(c.id, local);
        return { ...metaOf(c), title: prev.title, word_count: prev.word_count };
      }
      kept.set(c.id, c.content ?? '');
      return metaOf(c);
    });
    texts.clear();
    for (const [id, text] of kept) texts.set(id, text);
    set({ chapters: metas, partial });
  },
  setCurrentChapter: (c) => {
    if (c && 'content' in c && !texts.has(c.id)) texts.set(c.id, c.content ?? '');
    if (c && typeof c.project_id === 'number') writeSession(OPEN_CHAPTER_KEY, `${c.project_id}:${c.id}`);
    set({ currentChapter: c ? withText(c) : null, currentChapterId: c ? c.id : null });
  },
  patchChapter: (id, fields) => {
    if (fields.content !== undefined) {
      texts.set(id, fields.content);
      writtenAt.set(id, ++writeSeq);
    }
    const s = get();
    const meta = metaOf(fields as Chapter) as Partial<ChapterMeta>;
    const i = s.chapters.findIndex((c) => c.id === id);
    let chapters = s.chapters;
    if (i >= 0) {
      const old = chapters[i];
      const changed = (Object.keys(meta) as (keyof ChapterMeta)[]).some((k) => old[k] !== meta[k]);
      if (changed) {
        chapters = chapters.slice();
        chapters[i] = { ...old, ...meta };
      }
    }
    const current = s.currentChapter && s.currentChapter.id === id ? { ...s.currentChapter, ...fields } : s.currentChapter;
    if (chapters !== s.chapters || current !== s.currentChapter) set({ chapters, currentChapter: current });
  },
  clear: () => {
    texts.clear();
    set({ chapters: [], partial: false, currentChapterId: null, currentChapter: null });
  },
}));
