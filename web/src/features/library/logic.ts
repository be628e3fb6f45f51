import { genreChoices, isFree } from '../../api/contentTypes';
import { withFields } from '../../lib/fields';
import { wordsText } from '../../lib/format';

const GRADIENTS = [
  'linear-gradient(135deg,#2dd4bf,#0d9488)',
  'linear-gradient(135deg,#818cf8,#6366f1)',
  'linear-gradient(135deg,#f472b6,#db2777)',
  'linear-gradient(135deg,#fbbf24,#f59e0b)',
  'linear-gradient(135deg,#34d399,#059669)',
];

/** The placeholder cover of a work without its own. */
export function placeholderGradient(id: number): string {
  return GRADIENTS[((id % 5) + 5) % 5];
}

export const STATUSES = ['连载中', '草稿', '已完结'] as const;

/**
 * The new-work form's genre after a change of content type: a genre the new
 * type offers stays, any other (the novel's 玄幻 in a product work) becomes
 * the new type's first choice, 不限 where the type has presets.
 */
export function keptGenre(type: string, genre: string | undefined): string {
  const { options } = genreChoices(type);
  return genre !== undefined && options.includes(genre) ? genre : options[0];
}

/**
 * The bookshelf header: "{n} 部作品 · 共 {words}" of the works listed; while a
 * search filters them (`all` the number of all works), how many match of how
 * many, with the words of the matches when there are any.
 */
export function shelfCount(listed: readonly { word_count?: number }[], all: number | null): string {
  const words = wordsText(listed.reduce((n, p) => n + (p.word_count ?? 0), 0));
  if (all === null) return `${listed.length} 部作品 · 共 ${words}`;
  const head = `匹配 ${listed.length} / ${all} 部作品`;
  return listed.length ? `${head} · 共 ${words}` : head;
}

export function statusClass(status: string): string {
  if (status === '连载中') return 'status-serial';
  if (status === '已完结') return 'status-done';
  return 'status-other';
}

export const COVER_FILTER = { name: '封面图片', extensions: ['png', 'jpg', 'jpeg', 'webp'] };
export const BGM_FILTER = { name: '背景音乐', extensions: ['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg'] };

/** The AI cover prompt built from what the work already says. */
export function coverPrompt(w: { genre?: string | null; title?: string | null; summary?: string | null }): string {
  const parts = ['竖版小说封面插画'];
  if (w.genre) parts.push(`${w.genre}题材`);
  if (w.title) parts.push(`《${w.title}》`);
  if (w.summary) parts.push(w.summary);
  parts.push('氛围契合、构图精美、高质量插画，画面不含任何文字');
  return parts.join('，');
}

export function fileName(path: string | null | undefined): string {
  if (!path) return '';
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? path;
}

/** The left footer of a card: what the work holds so far. */
export function footerLeft(p: { content_type: string; chapter_count?: number; word_count?: number }): {
  text: string;
  toWrite: boolean;
} {
  const chapters = p.chapter_count ?? 0;
  if (isFree(p.content_type)) return { text: `分镜工作台 · ${chapters} 个分镜集`, toWrite: false };
  if (chapters === 0) return { text: '待开写 · 去生成章节', toWrite: true };
  return { text: `${wordsText(p.word_count ?? 0)} · ${chapters} 章`, toWrite: false };
}

// ---- the work dialog's state ----

export interface WorkDialog {
  busy: boolean;
  productId: number | null;
  cover: string | null;
  bgmName: string;
  bgmVolume: number;
  /** The request of "AI 完善" while it runs; a second press, or closing, stops it. */
  blurb: string | null;
  /** The request of the AI cover while it is drawn; "停止", or closing, stops it. */
  coverRun: string | null;
  coverDialog: boolean;
  coverText: string;
}

export const INITIAL_WORK_DIALOG: WorkDialog = {
  busy: false,
  productId: null,
  cover: null,
  bgmName: '',
  bgmVolume: 0.2,
  blurb: null,
  coverRun: null,
  coverDialog: false,
  coverText: '',
};

export type WorkDialogEvent =
  | { type: 'opened'; bgmPath: string | null | undefined; bgmVolume: unknown }
  | { type: 'coverDialog'; open: boolean; text?: string };

export const workDialogReducer = withFields(function workDialogReducer(s: WorkDialog, e: WorkDialogEvent): WorkDialog {
  switch (e.type) {
    case 'opened':
      return { ...INITIAL_WORK_DIALOG, bgmName: fileName(e.bgmPath), bgmVolume: typeof e.bgmVolume === 'number' ? e.bgmVolume : 0.2 };
    case 'coverDialog':
      return { ...s, coverDialog: e.open, coverText: e.text ?? s.coverText };
  }
});

// ---- the bookshelf's state ----

export interface Shelf<P> {
  list: P[];
  loading: boolean;
  search: string;
  /** The search the shown list answers, for the no-match line. */
  shownSearch: string;
  /** How many works there are in all while a search filters them; null without a search. */
  allCount: number | null;
  /** Each opening gets its own dialog instance (`n`), so the form starts fresh for every work. */
  dialog: { open: boolean; project: P | null; n: number };
  freeOpen: boolean;
  binOpen: boolean;
}

export const initialShelf = <P>(list: P[]): Shelf<P> => ({
  list,
  loading: false,
  search: '',
  shownSearch: '',
  allCount: null,
  dialog: { open: false, project: null, n: 0 },
  freeOpen: false,
  binOpen: false,
});

export type ShelfEvent<P> =
  | { type: 'loaded'; list: P[]; allCount: number | null; search: string }
  | { type: 'dialog'; open: true; project: P | null }
  | { type: 'dialog'; open: false };

export const shelfReducer = withFields(function shelfReducer<P>(s: Shelf<P>, e: ShelfEvent<P>): Shelf<P> {
  switch (e.type) {
    case 'loaded':
      return { ...s, loading: false, list: e.list, allCount: e.allCount, shownSearch: e.search };
    case 'dialog':
      return e.open
        ? { ...s, dialog: { open: true, project: e.project, n: s.dialog.n + 1 } }
        : { ...s, dialog: { ...s.dialog, open: false } };
  }
});

// ---- the free-work dialog's and the recycle bin's state ----

export interface FreeWorkFields {
  name: string;
  idea: string;
  /** The storyboard's target length; 0: automatic. */
  secs: number;
  busy: boolean;
}

export const INITIAL_FREE_WORK: FreeWorkFields = { name: '', idea: '', secs: 0, busy: false };

/** `reset`: a new opening starts from empty fields, but a create still under way stays busy. */
export const freeWorkReducer = withFields((s: FreeWorkFields, _e: { type: 'reset' }): FreeWorkFields => ({ ...INITIAL_FREE_WORK, busy: s.busy }));

export interface Bin<P> {
  items: P[];
  /** The work being restored or removed. */
  busyId: number | null;
}
