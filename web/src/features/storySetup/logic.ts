// The story setup page's decisions: the draft it edits, the check that the
// draft's character names occur in the outline, and the renames that keep
// outline and draft in step.
import type { CharacterSeed, SettingDraftRecord, TimelineSeed, WorldSeed } from '../../api/types';
import { withFields } from '../../lib/fields';

export type Draft = SettingDraftRecord;
export type Kind = 'character' | 'world' | 'timeline';

export interface Pending {
  outlineText: string;
  premise: string;
  genre: string;
}

/** The outline page's hand-over record, or null when it is not one. */
export function readPending(v: unknown): Pending | null {
  if (!v || typeof v !== 'object') return null;
  const r = v as Record<string, unknown>;
  const s = (x: unknown) => (typeof x === 'string' ? x : '');
  return { outlineText: s(r.outlineText), premise: s(r.premise), genre: s(r.genre) };
}

export const EMPTY_DRAFT: Draft = { characters: [], worldbuilding: [], timeline: [] };

export const draftSize = (d: Draft | null) => (d ? d.characters.length + d.worldbuilding.length + d.timeline.length : 0);

const cps = (s: string) => [...s];
const cpLength = (s: string) => cps(s).length;

export function settingRequest(projectId: number, p: Pending) {
  const premise = p.premise || cps(p.outlineText).slice(0, 200).join('');
  const r: { project_id: number; premise: string; genre?: string; outline: string } = { project_id: projectId, premise, outline: p.outlineText };
  if (p.genre) r.genre = p.genre;
  return r;
}

/** A draft from the back end with every list and text present. */
export function normalizeDraft(v: unknown): Draft {
  const d = (v && typeof v === 'object' ? v : {}) as Partial<Draft>;
  const s = (x: unknown) => (typeof x === 'string' ? x : '');
  return {
    characters: (Array.isArray(d.characters) ? d.characters : []).map((c) => characterOf(c)),
    worldbuilding: (Array.isArray(d.worldbuilding) ? d.worldbuilding : []).map((w) => ({ category: s(w?.category), term: s(w?.term), description: s(w?.description) })),
    timeline: (Array.isArray(d.timeline) ? d.timeline : []).map((t) => ({ time_label: s(t?.time_label), event: s(t?.event) })),
  };
}

export function characterOf(c: Partial<CharacterSeed> | null | undefined, name?: string): CharacterSeed {
  const s = (x: unknown) => (typeof x === 'string' ? x : '');
  return {
    name: name ?? s(c?.name),
    role: s(c?.role),
    one_liner: s(c?.one_liner),
    appearance: s(c?.appearance),
    personality: s(c?.personality),
    relations: s(c?.relations),
    traits: Array.isArray(c?.traits) ? c.traits.filter((t): t is string => typeof t === 'string') : [],
    notes: s(c?.notes),
  };
}

const replaceAll = (text: string, from: string, to: string) => text.split(from).join(to);

/** Every text of the draft with `from` replaced by `to`; names stay as they are. */
export function renameInDraft(d: Draft, from: string, to: string): Draft {
  const r = (t: string) => replaceAll(t, from, to);
  return {
    characters: d.characters.map((c) => ({
      ...c,
      one_liner: r(c.one_liner),
      appearance: r(c.appearance),
      personality: r(c.personality),
      relations: r(c.relations),
      traits: c.traits.map(r),
      notes: r(c.notes),
    })),
    worldbuilding: d.worldbuilding.map((w) => ({ ...w, term: r(w.term), description: r(w.description) })),
    timeline: d.timeline.map((t) => ({ time_label: r(t.time_label), event: r(t.event) })),
  };
}

export type RenamePlan = { kind: 'none' } | { kind: 'rewrite'; from: string; to: string } | { kind: 'warn'; old: string };

/** What renaming a draft character from `oldName` to `newName` does to the texts around it. */
export function renamePlan(oldName: string, newName: string): RenamePlan {
  const from = oldName.trim();
  const to = newName.trim();
  if (!from || !to || from === to) return { kind: 'none' };
  return cpLength(from) >= 2 ? { kind: 'rewrite', from, to } : { kind: 'warn', old: from };
}

const SURNAMES = new Set(
  cps('王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤楚燕慕柳萧凌云墨宁温殷裴阿'),
);
const BEFORE_NAME = new Set(cps('与和被将把让跟同对给带请令叫随替从朝见遇救找寻问及'));
const COMMON_WORDS = new Set(
  '于是 于此 向前 向着 任何 何时 何处 白天 方才 方向 万一 高处 林中 江湖 金色 石门 云中 云端 龙脉 程度 阿姨 夏日 夏天 秦国 楚国 燕国 万里 万物 石碑 石壁 高声 雷霆 史上 孔洞 毛骨'.split(' '),
);

const isHan = (ch: string | undefined) => {
  if (ch === undefined) return false;
  const c = ch.codePointAt(0) ?? 0;
  return c >= 0x4e00 && c <= 0x9fff;
};

export interface Candidate {
  word: string;
  count: number;
}

/** Words of the outline that look like names, most frequent first. */
export function nameCandidates(outline: string, knownNames: readonly string[]): Candidate[] {
  const chars = cps(outline);
  const counts = new Map<string, number>();
  const bump = (w: string) => counts.set(w, (counts.get(w) ?? 0) + 1);
  for (let i = 0; i < chars.length; i++) {
    if (!SURNAMES.has(chars[i]) || !isHan(chars[i + 1])) continue;
    const before = chars[i - 1];
    if (isHan(before) && !BEFORE_NAME.has(before)) continue;
    bump(chars[i] + chars[i + 1]);
    if (isHan(chars[i + 2])) bump(chars[i] + chars[i + 1] + chars[i + 2]);
  }
  const out: Candidate[] = [];
  // Maps keep insertion order, which is the order of first occurrence.
  for (const [two, n] of counts) {
    if (cpLength(two) !== 2 || n < 2) continue;
    let best: Candidate | null = null;
    for (const [w, m] of counts) {
      if (cpLength(w) === 3 && w.startsWith(two) && (best === null || m > best.count)) best = { word: w, count: m };
    }
    if (best && best.count >= 2 && best.count >= 0.8 * n) out.push(best);
    else if (!COMMON_WORDS.has(two)) out.push({ word: two, count: n });
  }
  const sorted = out.map((c, i) => ({ c, i })).sort((a, b) => b.c.count - a.c.count || a.i - b.i).map((x) => x.c);
  return sorted.filter((c) => !knownNames.some((k) => k.includes(c.word) || c.word.includes(k)));
}

export interface NameRow {
  name: string;
  role: string;
  candidates: string[];
  from: string;
}

/** One row per draft character whose name the outline never uses; empty when all are there. */
export function nameCheck(outline: string, characters: readonly CharacterSeed[]): NameRow[] {
  if (outline.trim() === '') return [];
  const names = characters.map((c) => c.name.trim());
  const known = names.filter((n) => cpLength(n) >= 2);
  const missing = characters.filter((c) => {
    const n = c.name.trim();
    return cpLength(n) >= 2 && !outline.includes(n);
  });
  if (missing.length === 0) return [];
  const words = nameCandidates(outline, known).map((c) => c.word);
  return missing.map((c) => {
    const name = c.name.trim();
    const first = cps(name)[0];
    const same = words.filter((w) => cps(w)[0] === first);
    const offered = [...same, ...words.filter((w) => cps(w)[0] !== first)].slice(0, 8);
    return { name, role: c.role, candidates: offered, from: same[0] ?? '' };
  });
}

/** The outline with each row's chosen outline name turned into the character's name. */
export function unifyOutline(outline: string, rows: readonly NameRow[]): string {
  let text = outline;
  for (const row of rows) {
    const from = row.from.trim();
    const to = row.name.trim();
    if (cpLength(from) >= 2 && to !== '' && from !== to) text = replaceAll(text, from, to);
  }
  return text;
}

export type EntryOf<K extends Kind> = K extends 'character' ? CharacterSeed : K extends 'world' ? WorldSeed : TimelineSeed;

export const listKey = { character: 'characters', world: 'worldbuilding', timeline: 'timeline' } as const;

/** The draft with one entry appended (index null) or replaced. */
export function putEntry<K extends Kind>(d: Draft, kind: K, index: number | null, entry: EntryOf<K>): Draft {
  const key = listKey[kind];
  const list = [...(d[key] as EntryOf<K>[])];
  if (index === null) list.push(entry);
  else list[index] = entry;
  return { ...d, [key]: list };
}

export function removeEntry(d: Draft, kind: Kind, index: number): Draft {
  const key = listKey[kind];
  return { ...d, [key]: (d[key] as unknown[]).filter((_, i) => i !== index) };
}

// ---- the page's state ----

export type EntryValues = Record<string, unknown>;

const NEW_ENTRY: Record<Kind, EntryValues> = {
  character: { name: '', role: '配角', one_liner: '', appearance: '', personality: '', relations: '', traits: [], notes: '' },
  world: { category: '设定', term: '', description: '' },
  timeline: { time_label: '', event: '' },
};

export interface SetupPage {
  pending: Pending | null;
  draft: Draft | null;
  /** The entry the AI redrafts ("character-2") and its request, which a second press stops. */
  redraft: { key: string; requestId: string } | null;
  finishing: 'save' | 'skip' | null;
  editor: { kind: Kind; index: number | null; initial: EntryValues } | null;
  rows: NameRow[] | null;
}

export const INITIAL_SETUP: SetupPage = { pending: null, draft: null, redraft: null, finishing: null, editor: null, rows: null };

export type SetupEvent =
  | { type: 'outline'; outlineText: string }
  | { type: 'redrafted'; requestId: string; kind: Kind; index: number; entry?: CharacterSeed | WorldSeed | TimelineSeed }
  | { type: 'remove'; kind: Kind; index: number }
  | { type: 'openEditor'; kind: Kind; index: number | null }
  | { type: 'saveEditor'; values: EntryValues };

export const entryKey = (kind: Kind, index: number) => `${kind}-${index}`;
export const setupBusy = (s: SetupPage) => s.redraft !== null || s.finishing !== null;

const str = (v: unknown) => (typeof v === 'string' ? v : '');

/** The draft and pending outline after the editor's values are saved (a rename rewrites both). */
function savedEntry(s: SetupPage, v: EntryValues): SetupPage {
  if (!s.editor || !s.draft) return s;
  const { kind, index } = s.editor;
  let d = s.draft;
  let pending = s.pending;
  if (kind === 'character') {
    const plan = index !== null ? renamePlan(d.characters[index].name, str(v.name)) : ({ kind: 'none' } as RenamePlan);
    if (plan.kind === 'rewrite') {
      d = renameInDraft(d, plan.from, plan.to);
      const swap = (t: string) => t.split(plan.from).join(plan.to);
      if (pending) pending = { ...pending, premise: swap(pending.premise), outlineText: swap(pending.outlineText) };
    }
    d = putEntry(d, 'character', index, characterOf({ ...v, name: str(v.name).trim() } as Partial<CharacterSeed>));
  } else if (kind === 'world') {
    d = putEntry(d, 'world', index, { category: str(v.category), term: str(v.term).trim(), description: str(v.description) });
  } else {
    d = putEntry(d, 'timeline', index, { time_label: str(v.time_label).trim(), event: str(v.event).trim() });
  }
  return { ...s, draft: d, pending, editor: null };
}

export const setupReducer = withFields(function setupReducer(s: SetupPage, e: SetupEvent): SetupPage {
  switch (e.type) {
    case 'outline':
      return s.pending ? { ...s, pending: { ...s.pending, outlineText: e.outlineText } } : s;
    case 'redrafted': {
      if (s.redraft?.requestId !== e.requestId) return s;
      const draft = s.draft && e.entry ? putEntry(s.draft, e.kind, e.index, e.entry as never) : s.draft;
      return { ...s, draft, redraft: null };
    }
    case 'remove':
      return s.draft ? { ...s, draft: removeEntry(s.draft, e.kind, e.index) } : s;
    case 'openEditor': {
      const d = s.draft ?? EMPTY_DRAFT;
      const initial = e.index === null ? NEW_ENTRY[e.kind] : ({ ...d[listKey[e.kind]][e.index] } as EntryValues);
      return { ...s, draft: d, editor: { kind: e.kind, index: e.index, initial } };
    }
    case 'saveEditor':
      return savedEntry(s, e.values);
  }
});
