// The chapter editor's state and its saving, apart from the page so that the
// timing rules can be tested without a browser. One model per workspace page;
// it follows the chapter store's open chapter.
import { chapterApi, stoppable, type StoppableCall } from '../../api/commands';
import { handleProviderNotConfigured, isCancelled, showError, type Navigate } from '../../api/errors';
import type { Chapter } from '../../api/types';
import { feedback } from '../../lib/feedback';
import { features } from '../../lib/features';
import { useChapterStore } from '../../store/chapter';
import { checkedTextChanged } from '../../store/checkedText';
import { useCurrentWorkStore } from '../../store/currentWork';
import { registerPendingEdits } from '../../store/pendingEdits';
import type { EditorOps, Selection } from '../../slots/workspace';

export const AUTOSAVE_MS = 800;
export const AUTO_VERSION_MS = 300_000;
export const AUTO_VERSION_CHARS = 800;
export const UNTITLED = '未命名章节';

export type SaveStatus = 'saved' | 'saving' | 'dirty';


export interface EditorState {
  chapterId: number | null;
  title: string;
  body: string;
  unsaved: boolean;
  status: SaveStatus;
  /** true = text area, false = rendered preview; kept across chapters. */
  editMode: boolean;
  selection: Selection;
  summarizing: boolean;
}

const SPACE = /\s/u;

/** Characters that are not white space: the word count shown and stored. */
export function countChars(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    // Letters of the common scripts are never white space; only a few code points need the test.
    if (c > 0x20 && c < 0x7f) n++;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      n++;
      i++;
    } else if ((c > 0x3000 && c !== 0xfeff) || (c >= 0xa1 && c < 0x1680) || !SPACE.test(text[i])) n++;
  }
  return n;
}

/** Timers and time; by default the page's own, read at each call so that a test clock takes effect. */
export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const pageClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
};

export interface EditorOptions {
  clock?: Clock;
  navigate?: Navigate;
}

/** The four ways the assistant panel and the candidate dialog change the text. */

const warnNoChapter = () => feedback().message.warning('请先选择章节');

export class ChapterEditorModel {
  private state: EditorState = {
    chapterId: null,
    title: '',
    body: '',
    unsaved: false,
    status: 'saved',
    editMode: true,
    selection: { start: 0, end: 0 },
    summarizing: false,
  };
  private readonly listeners = new Set<() => void>();
  private readonly clock: Clock;
  private readonly navigate?: Navigate;
  private timer: unknown = null;
  // Counts edits, so that a save can tell whether the text moved on meanwhile.
  private edits = 0;
  // Saves run one after another, so that an older text never lands last.
  private chain: Promise<void> = Promise.resolve();
  private marks = { time: 0, count: 0 };
  private summaryStale = false;
  // The footer's summary while it runs, which a second press stops.
  private summaryRun: StoppableCall<string> | null = null;
  // The stored title as last seen, so that a rename elsewhere shows while a
  // blank title saved as "未命名章节" stays blank in the input.
  private storedTitle = '';
  private detachStore: (() => void) | null = null;
  // While an input method composes, the text holds letters that are not yet
  // words ("雾港夜lin"): no save starts then, and a forced one sends the text
  // as it was when the composition began.
  private composing = false;
  private beforeComposition = '';
  // The edit count last sent by a save for a page that goes away.
  private sentOnExit = -1;
  /** Last scroll offset per chapter id, kept while the page lives. */
  readonly scrollOffsets = new Map<number, number>();

  constructor(options: EditorOptions = {}) {
    this.clock = options.clock ?? pageClock;
    this.navigate = options.navigate;
  }

  // ---- subscription (for the React hook) ---------------------------------

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  getState = (): EditorState => this.state;

  private set(patch: Partial<EditorState>) {
    this.state = { ...this.state, ...patch };
    for (const fn of this.listeners) fn();
  }

  /** Starts following the chapter store; the returned function stops it and starts a pending save. */
  attach(): () => void {
    this.detachStore?.();
    const unsubscribe = useChapterStore.subscribe((s) => this.follow(s.currentChapter));
    this.detachStore = unsubscribe;
    this.follow(useChapterStore.getState().currentChapter);
    const unregister = registerPendingEdits(() => this.flush());
    const onExit = () => this.flushOnExit();
    const onHidden = () => {
      if (document.visibilityState === 'hidden') void this.flush();
    };
    const win = typeof window !== 'undefined' ? window : null;
    win?.addEventListener('pagehide', onExit);
    win?.addEventListener('beforeunload', onExit);
    win?.document.addEventListener('visibilitychange', onHidden);
    return () => {
      unsubscribe();
      unregister();
      win?.removeEventListener('pagehide', onExit);
      win?.removeEventListener('beforeunload', onExit);
      win?.document.removeEventListener('visibilitychange', onHidden);
      if (this.detachStore === unsubscribe) this.detachStore = null;
      // The page goes away: a pending save is started, not awaited.
      const id = this.state.chapterId;
      this.cancelTimer();
      if (id !== null && this.state.unsaved) void this.save(id);
    };
  }

  private follow(chapter: Chapter | null) {
    if ((chapter?.id ?? null) !== this.state.chapterId) {
      this.open(chapter);
      return;
    }
    // Text written elsewhere (whole-book generation, another view) reaches the
    // editor only while it holds no edits of its own.
    if (!chapter || this.state.unsaved || this.composing) return;
    if (chapter.content !== this.state.body) this.set({ body: chapter.content ?? '' });
    if (chapter.title !== this.storedTitle) {
      this.storedTitle = chapter.title;
      this.set({ title: chapter.title });
    }
  }

  private open(chapter: Chapter | null) {
    this.cancelTimer();
    this.edits++;
    this.composing = false;
    this.summaryStale = false;
    this.marks = { time: this.clock.now(), count: chapter?.word_count ?? 0 };
    this.storedTitle = chapter?.title ?? '';
    this.set({
      chapterId: chapter?.id ?? null,
      title: chapter?.title ?? '',
      body: chapter?.content ?? '',
      unsaved: false,
      status: 'saved',
      selection: { start: 0, end: 0 },
    });
  }

  // ---- editing -----------------------------------------------------------

  setTitle(title: string) {
    if (this.state.chapterId === null) return;
    this.set({ title });
    this.dirty();
  }

  setBody(body: string) {
    if (this.state.chapterId === null) return;
    this.set({ body });
    this.summaryStale = true;
    this.dirty();
  }

  setSelection(selection: Selection) {
    this.set({ selection });
  }

  setEditMode(editMode: boolean) {
    this.set({ editMode });
  }

  /** An input method starts composing in the title or the text. */
  startComposition() {
    if (this.composing) return;
    this.composing = true;
    this.beforeComposition = this.state.body;
    this.cancelTimer();
  }

  /** The composition is committed (or dropped); the autosave pause starts now. */
  endComposition() {
    if (!this.composing) return;
    this.composing = false;
    if (this.state.unsaved) this.dirty();
  }

  private dirty() {
    this.edits++;
    this.set({ unsaved: true, status: 'dirty' });
    this.schedule();
  }

  private schedule() {
    this.cancelTimer();
    const id = this.state.chapterId;
    if (id === null || this.composing) return;
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.save(id);
    }, AUTOSAVE_MS);
  }

  private cancelTimer() {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  // ---- saving ------------------------------------------------------------

  private save(id: number): Promise<void> {
    const run = this.chain.then(() => this.saveNow(id));
    this.chain = run.catch(() => {});
    return run;
  }

  /** The save of the editor's text as it stands, sent at once; null when there is nothing to send. */
  private send(id: number, keepalive: boolean): { request: Promise<unknown>; body: string; title: string } | null {
    if (this.state.chapterId !== id || !this.state.unsaved) return null;
    const rec = useChapterStore.getState().chapters.find((c) => c.id === id);
    if (!rec) return null;
    const body = this.composing ? this.beforeComposition : this.state.body;
    const title = this.state.title.trim() || UNTITLED;
    // A full replacement: the text the editor holds goes with every save.
    const input = {
      project_id: rec.project_id,
      title,
      volume: rec.volume,
      content: body,
      outline: rec.outline,
      order_index: rec.order_index,
    };
    const request = chapterApi.updateChapter(id, input, keepalive ? { keepalive } : undefined);
    return { request, body, title };
  }

  private async saveNow(id: number): Promise<void> {
    // Already saved by an earlier save in the queue, or the editor moved on.
    const seen = this.edits;
    const sent = this.send(id, false);
    if (!sent) return;
    const { body, title } = sent;
    // What goes out mid-composition is not all the editor holds.
    const complete = !this.composing;
    this.set({ status: 'saving' });
    try {
      await sent.request;
    } catch (e) {
      if (this.state.chapterId === id) this.set({ status: 'dirty' });
      showError(e);
      return;
    }
    const count = countChars(body);
    if (this.state.chapterId === id) this.storedTitle = title;
    useChapterStore.getState().patchChapter(id, { title, content: body, word_count: count });
    checkedTextChanged();
    if (this.state.chapterId !== id) return;
    if (this.edits === seen && complete) this.set({ unsaved: false, status: 'saved' });
    else this.set({ status: 'dirty' });
    this.autoVersion(id, count);
  }

  private autoVersion(id: number, count: number) {
    const now = this.clock.now();
    if (now - this.marks.time < AUTO_VERSION_MS && Math.abs(count - this.marks.count) < AUTO_VERSION_CHARS) return;
    this.marks = { time: now, count };
    chapterApi.snapshotChapter(id, 'auto').catch(() => {});
  }

  /**
   * The page goes away (reload, close): the pending edits go out at once, past
   * the save queue, on a request that outlives the page.
   */
  flushOnExit(): void {
    this.cancelTimer();
    const id = this.state.chapterId;
    if (id === null || this.sentOnExit === this.edits) return;
    const sent = this.send(id, true);
    if (!sent) return;
    this.sentOnExit = this.edits;
    // Should the page stay after all, the usual save follows and settles the state.
    const settle = () => {
      if (this.state.chapterId === id && this.state.unsaved) this.schedule();
    };
    sent.request.then(settle, settle);
  }

  /** Cancels the timer and saves pending edits now; resolves when no save is under way. */
  async flush(): Promise<void> {
    this.cancelTimer();
    const id = this.state.chapterId;
    if (id !== null && this.state.unsaved) await this.save(id);
    else await this.chain;
  }

  /** Before another chapter opens: flush, then the left chapter's summary in the background when its text changed. */
  async leave(): Promise<void> {
    const id = this.state.chapterId;
    await this.flush();
    if (id === null || !this.summaryStale || this.state.chapterId !== id) return;
    this.summaryStale = false;
    this.backgroundSummary(id);
  }

  private backgroundSummary(id: number) {
    if (!features.aiWriting) return;
    chapterApi.aiSummarizeChapter(id).then(
      (summary) => useChapterStore.getState().patchChapter(id, { summary: summary ?? '' }),
      () => {},
    );
  }

  /** Puts the stored title and text of the loaded chapter into the editor. */
  async reload(): Promise<void> {
    const id = this.state.chapterId;
    if (id === null) return;
    let c: Chapter;
    try {
      c = await chapterApi.getChapter(id);
    } catch (e) {
      showError(e);
      return;
    }
    if (this.state.chapterId !== id) return;
    this.cancelTimer();
    this.edits++;
    this.storedTitle = c.title;
    this.set({ title: c.title, body: c.content ?? '', unsaved: false, status: 'saved' });
    useChapterStore.getState().patchChapter(id, { title: c.title, content: c.content, word_count: c.word_count });
  }

  // ---- the assistant panel's and the candidate dialog's operations --------

  insert(text: string) {
    if (this.state.chapterId === null) return void warnNoChapter();
    const body = this.state.body;
    const gap = body !== '' && !body.endsWith('\n') ? '\n\n' : '';
    this.setBody(body + gap + text);
  }

  async replace(text: string): Promise<void> {
    const id = this.state.chapterId;
    if (id === null) return void warnNoChapter();
    this.edits++;
    this.set({ body: text, unsaved: true, status: 'dirty' });
    await this.flush();
    this.summaryStale = false;
    if (this.state.chapterId === id) this.backgroundSummary(id);
  }

  replaceSelection(text: string, range: Selection) {
    if (this.state.chapterId === null) return void warnNoChapter();
    const body = this.state.body;
    const start = Math.min(Math.max(range.start, 0), body.length);
    const end = Math.min(Math.max(range.end, start), body.length);
    this.setBody(body.slice(0, start) + text + body.slice(end));
  }

  /** Rejects with the refusal's text and leaves the editor as it was. */
  async adoptCandidate(chapterId: number, content: string): Promise<unknown> {
    const project = useCurrentWorkStore.getState().currentProject;
    if (!project) throw new Error('没有打开作品');
    if (chapterId !== this.state.chapterId) throw new Error('候选属于另一章，请切回那一章再采纳');
    await this.flush();
    if (this.state.unsaved) throw new Error('当前正文还没保存成功，为免丢失改动，没有替换');
    const result = await chapterApi.adoptChapterCandidate(project.id, chapterId, content);
    await this.reload();
    return result;
  }

  ops(): EditorOps {
    return {
      onInsert: (t) => this.insert(t),
      onReplace: (t) => this.replace(t),
      onReplaceSelection: (t, r) => this.replaceSelection(t, r),
      onAdoptCandidate: (id, c) => this.adoptCandidate(id, c),
    };
  }

  /** The footer's "生成摘要" / "更新摘要"; pressed while it runs, it stops it (the summary there stays). */
  async summarize(): Promise<void> {
    const id = this.state.chapterId;
    if (id === null) return void warnNoChapter();
    if (this.summaryRun) return this.summaryRun.stop();
    if (this.state.summarizing) return;
    await this.flush();
    this.set({ summarizing: true });
    try {
      const run = stoppable((requestId) => chapterApi.aiSummarizeChapter(id, undefined, requestId));
      this.summaryRun = run;
      const summary = await run.result;
      useChapterStore.getState().patchChapter(id, { summary: summary ?? '' });
      if (this.state.chapterId === id) this.summaryStale = false;
      feedback().message.success('已生成本章摘要');
    } catch (e) {
      if (isCancelled(e)) return;
      if (!this.navigate || !handleProviderNotConfigured(e, this.navigate)) showError(e);
    } finally {
      this.summaryRun = null;
      this.set({ summarizing: false });
    }
  }
}
