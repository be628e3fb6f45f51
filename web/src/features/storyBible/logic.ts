// The story bible page's rules that need no browser.
import { withFields } from '../../lib/fields';

export type BibleKind = 'character' | 'worldbuilding' | 'timeline';
export const BIBLE_KINDS: readonly BibleKind[] = ['character', 'worldbuilding', 'timeline'];

export const ROLES = ['主角', '反派', '配角', '导师', '其他'] as const;
export const CATEGORIES = ['地点', '势力', '设定', '专有名词', '物品'] as const;

/** The role chip's colours and the avatar's gradient. */
export function roleLook(role: string): { color: string; background: string; gradient: string } {
  if (role === '主角') {
    return { color: 'var(--brand)', background: 'var(--brand-soft)', gradient: 'linear-gradient(135deg, #2dd4bf, #0d9488)' };
  }
  if (role === '反派') {
    return { color: '#f87171', background: 'rgba(248,113,113,.14)', gradient: 'linear-gradient(135deg, #64748b, #334155)' };
  }
  return { color: 'var(--text-secondary)', background: 'var(--bg-hover)', gradient: 'linear-gradient(135deg, #818cf8, #6366f1)' };
}

/** Length in code points, as a writer counts the characters of a name. */
export const codePoints = (s: string) => [...s].length;

/**
 * A copy without the members that have no value (empty or blank text, empty
 * list, nothing), which the back end reads as absent. Required members must
 * be checked by the caller first; their type is kept.
 */
export function withoutEmpty<T extends object>(o: T): T {
  const out = {} as T;
  for (const [k, v] of Object.entries(o)) {
    if (v === undefined || v === null) continue;
    if (typeof v === 'string' && v.trim() === '') continue;
    if (Array.isArray(v) && v.length === 0) continue;
    (out as Record<string, unknown>)[k] = v;
  }
  return out;
}

export interface RenameResult {
  chapters?: number;
  contents?: number;
  settings?: number;
  shots?: number;
  project?: boolean | number;
}

/** What `sync_character_rename` changed, as the page reports it. */
export function renameMessage(r: RenameResult | null | undefined): string {
  const parts: string[] = [];
  const n = (v: unknown) => (typeof v === 'number' ? v : 0);
  if (n(r?.chapters) > 0) parts.push(`章节 ${n(r?.chapters)}（其中正文 ${n(r?.contents)}）`);
  if (n(r?.settings) > 0) parts.push(`设定 ${n(r?.settings)}`);
  if (n(r?.shots) > 0) parts.push(`分镜 ${n(r?.shots)}`);
  if (r?.project) parts.push('作品简介');
  return parts.length ? `已替换：${parts.join(' · ')}` : '其他地方没有出现旧名';
}

export const ONE_CHAR_WARNING = (old: string) =>
  `旧名「${old}」只有一个字，无法自动替换，章纲 / 正文里的旧名请手动修改`;

export interface CharacterForm {
  name: string;
  role: string;
  one_liner: string;
  traits: string[];
  appearance: string;
  personality: string;
  relations: string;
  notes: string;
}

export type CharacterCard = Partial<CharacterForm>;

/** The form after "AI 补全角色卡": role and one-liner only when the card has them, the rest overwritten. */
export function mergeCard(form: CharacterForm, card: CharacterCard): CharacterForm {
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  return {
    ...form,
    role: text(card.role).trim() ? text(card.role) : form.role,
    one_liner: text(card.one_liner).trim() ? text(card.one_liner) : form.one_liner,
    appearance: text(card.appearance),
    personality: text(card.personality),
    relations: text(card.relations),
    traits: Array.isArray(card.traits) ? card.traits.filter((t) => typeof t === 'string') : [],
    notes: text(card.notes),
  };
}

export function aiFillMessage(gotPrompt: boolean, gotVoice: boolean): string {
  const items = [gotPrompt ? '出图提示词' : '', gotVoice ? '配音音色' : ''].filter(Boolean);
  return items.length ? `AI 已补全并生成${items.join('、')}，可微调后保存` : 'AI 已补全，可微调后保存';
}

// ---- drafts --------------------------------------------------------------

export interface SettingDraft {
  characters: CharacterCard[];
  worldbuilding: Array<{ category?: string; term?: string; description?: string }>;
  timeline: Array<{ time_label?: string; event?: string }>;
}

export function normalizeDraft(d: Partial<SettingDraft> | null | undefined): SettingDraft {
  return {
    characters: Array.isArray(d?.characters) ? d!.characters : [],
    worldbuilding: Array.isArray(d?.worldbuilding) ? d!.worldbuilding : [],
    timeline: Array.isArray(d?.timeline) ? d!.timeline : [],
  };
}

export const draftLine = (d: SettingDraft) =>
  `角色 ${d.characters.length} 个 · 世界观 ${d.worldbuilding.length} 条 · 时间线 ${d.timeline.length} 条（追加存入，不覆盖已有；可逐条剔除）`;

/** The chapters' non-empty texts, a blank line between them. */
export function joinChapterTexts(chapters: ReadonlyArray<{ content?: string | null }>): string {
  return chapters
    .map((c) => c.content ?? '')
    .filter((t) => t !== '')
    .join('\n\n');
}

// ---- consistency check ---------------------------------------------------

export interface Finding {
  level: string;
  location: string;
  issue: string;
  suggestion?: string;
}

/** Chapters worth checking: a word count above 0 or a non-blank text. */
export function writtenChapters<C extends { word_count?: number | null; content?: string | null }>(chapters: readonly C[]): C[] {
  return chapters.filter((c) => (c.word_count ?? 0) > 0 || (c.content ?? '').trim() !== '');
}

export const keptFindings = (list: readonly Finding[] | null | undefined) =>
  (list ?? []).filter((f) => f.level === '冲突' || f.level === '衔接');

export function checkReport(results: ReadonlyArray<{ findings: readonly Finding[] }>): string {
  const n = results.reduce((k, r) => k + r.findings.length, 0);
  return n === 0 ? '体检完成：未发现明显的设定冲突/衔接问题' : `体检完成：${results.length} 章共 ${n} 处待核对`;
}

/** What the check of written chapters says when it was stopped part-way. */
export const checkStoppedReport = (done: number, total: number) => `已停止体检：已查 ${done}/${total} 章`;

// ---- the check drawer's state ----

export interface CheckChapter {
  id: number;
  title: string;
  word_count?: number | null;
}

export interface CheckResult<C extends CheckChapter = CheckChapter> {
  chapter: C;
  findings: Finding[];
}

export interface CheckState<C extends CheckChapter = CheckChapter> {
  chapters: C[];
  checked: number[];
  running: boolean;
  done: number;
  total: number;
  results: CheckResult<C>[];
  finished: boolean;
}

export const INITIAL_CHECK: CheckState = { chapters: [], checked: [], running: false, done: 0, total: 0, results: [], finished: false };

export type CheckEvent =
  | { type: 'chapters'; chapters: CheckChapter[] }
  | { type: 'started'; total: number }
  | { type: 'chapterDone'; result: CheckResult | null }
  | { type: 'ended' };

export const checkReducer = withFields(function checkReducer(s: CheckState, e: CheckEvent): CheckState {
  switch (e.type) {
    case 'chapters':
      return { ...INITIAL_CHECK, chapters: e.chapters, checked: e.chapters.map((c) => c.id) };
    case 'started':
      return { ...s, running: true, results: [], finished: false, done: 0, total: e.total };
    case 'chapterDone':
      return { ...s, done: s.done + 1, results: e.result ? [...s.results, e.result] : s.results };
    case 'ended':
      return { ...s, running: false, finished: true };
  }
});

// ---- the draft dialog's state ----

export type DraftMode = 'idea' | 'extract';

export interface DraftState {
  mode: DraftMode;
  premise: string;
  draft: SettingDraft | null;
  /** The request of the draft being written, which "停止" and closing end. */
  requestId: string | null;
  saving: boolean;
}

export type DraftEvent =
  | { type: 'mode'; mode: DraftMode }
  | { type: 'answered'; requestId: string; draft?: SettingDraft }
  | { type: 'drop'; key: keyof SettingDraft; index: number };

export const initialDraftState = (premise: string): DraftState => ({ mode: 'idea', premise, draft: null, requestId: null, saving: false });

export const draftReducer = withFields(function draftReducer(s: DraftState, e: DraftEvent): DraftState {
  switch (e.type) {
    case 'mode':
      return { ...s, mode: e.mode, draft: null };
    case 'answered':
      if (s.requestId !== e.requestId) return s;
      return { ...s, requestId: null, draft: e.draft ?? s.draft };
    case 'drop':
      return s.draft ? { ...s, draft: { ...s.draft, [e.key]: (s.draft[e.key] as unknown[]).filter((_, j) => j !== e.index) } } : s;
  }
});

// ---- the entry editor's state ----

export interface EditorState {
  imagePrompt: string;
  voiceId: string;
  voiceStyle: string;
  saving: boolean;
  /** The requests of "AI 补全角色卡" and "AI 生成" while they run; a second press stops them. */
  filling: string | null;
  prompting: string | null;
}

/**
 * The requests of one "AI 补全角色卡": the card and its image prompt go one
 * after the other under its id, the voice beside the prompt under an id of
 * its own (the back end runs one call per id at a time); its stop ends both.
 */
export const fillVoiceRequestId = (fill: string) => `${fill}:voice`;
export const fillRequestIds = (fill: string | null): string[] => (fill ? [fill, fillVoiceRequestId(fill)] : []);

// ---- the page's state ----

export interface BibleEntryRef {
  kind: BibleKind;
  entry: { id: number } | null;
}

export interface BiblePage<L> {
  lists: L;
  loading: boolean;
  /** The editor of this opening; `n` keys it, so each opening starts afresh. */
  editor: { open: boolean; target: BibleEntryRef; n: number };
  /** Entries changed or deleted since the chapters were last checked. */
  stale: boolean;
  /** Keys the draft dialog per opening; 0 while it is closed. */
  draftOpen: number;
  kinds: BibleKind[];
  checkOpen: boolean;
}

export const initialBiblePage = <L>(lists: L): BiblePage<L> => ({
  lists,
  loading: false,
  editor: { open: false, target: { kind: 'character', entry: null }, n: 0 },
  stale: false,
  draftOpen: 0,
  kinds: [...BIBLE_KINDS],
  checkOpen: false,
});

export type BiblePageEvent<L> =
  | { type: 'loaded'; lists?: L }
  | { type: 'openEditor'; target: BibleEntryRef }
  | { type: 'closeEditor' }
  | { type: 'draft'; open: boolean };

export const biblePageReducer = withFields(function biblePageReducer<L>(s: BiblePage<L>, e: BiblePageEvent<L>): BiblePage<L> {
  switch (e.type) {
    case 'loaded':
      return { ...s, loading: false, lists: e.lists ?? s.lists };
    case 'openEditor':
      return { ...s, editor: { open: true, target: e.target, n: s.editor.n + 1 } };
    case 'closeEditor':
      return { ...s, editor: { ...s.editor, open: false } };
    case 'draft':
      return { ...s, draftOpen: e.open ? s.draftOpen + 1 : 0 };
  }
});
