// The assistant panel's decisions, apart from the component so that they can
// be tested without a browser.
import type { ApiProvider } from '../../../api/types';
import { pickProvider } from '../../../api/helpers';
import { costText } from '../../../lib/format';
import type { Selection } from '../editorModel';

export const SNIPPET_ACTIONS = ['续写', '润色', '扩写', '卡文'] as const;
export type SnippetAction = (typeof SNIPPET_ACTIONS)[number];

/** Actions that work on the selection and replace it when adopted. */
export const needsSelection = (action: string) => action === '润色' || action === '扩写';

export const BUSY_WARNING = '有 AI 生成正在进行，请稍候';
export const NO_CHAPTER_WARNING = '请先选择章节';

export function selectionHint(selectedText: string): string {
  const n = [...selectedText.trim()].length;
  return n > 0 ? `已选 ${n} 字 · 润色/扩写将针对选中替换` : '提示：润色 / 扩写前请先在正文中选中文字';
}

/** The provider the selector shows: the chosen one, else the one the back end would pick. */
export function shownProviderId(providers: readonly ApiProvider[], chosen: number | null): number | undefined {
  if (chosen !== null && providers.some((p) => p.id === chosen && p.kind === 'chat')) return chosen;
  return pickProvider(providers, 'chat')?.id;
}

export interface SnippetInput {
  action: string;
  content: string;
  selectedText: string;
  selection: Selection;
  instruction: string;
  providerId: number | null;
  projectId: number;
  chapterId: number | null;
}

export type SnippetPlan =
  | { warning: string }
  | { request: Record<string, unknown>; reviseRange: Selection | null };

/** What one snippet run sends, or the warning that refuses it. */
export function planSnippet(i: SnippetInput): SnippetPlan {
  let content = i.content;
  let reviseRange: Selection | null = null;
  if (needsSelection(i.action)) {
    if (i.selectedText.trim() === '') return { warning: `请先在正文中选中要${i.action}的文字` };
    content = i.selectedText;
    reviseRange = { start: i.selection.start, end: i.selection.end };
  }
  const request: Record<string, unknown> = { action: i.action, content, project_id: i.projectId };
  if (i.providerId !== null) request.provider_id = i.providerId;
  const instruction = i.instruction.trim();
  if (instruction) request.instruction = instruction;
  if (i.chapterId !== null) request.chapter_id = i.chapterId;
  return { request, reviseRange };
}

export function chapterRequest(
  projectId: number,
  chapterId: number,
  instruction: string,
  providerId: number | null,
  autoRevise: boolean,
): Record<string, unknown> {
  const request: Record<string, unknown> = { project_id: projectId, chapter_id: chapterId, auto_revise: autoRevise };
  if (providerId !== null) request.provider_id = providerId;
  const t = instruction.trim();
  if (t) request.instruction = t;
  return request;
}

export type AdoptPlan =
  | { kind: 'replace'; text: string; toast: string }
  | { kind: 'selection'; text: string; range: Selection; toast: string }
  | { kind: 'insert'; text: string; toast: string };

/** Where an adopted output goes; null when there is nothing to adopt. */
export function planAdopt(
  slot: { output: string; mode: string; action: string; reviseRange: unknown },
  canReplaceSelection: boolean,
): AdoptPlan | null {
  const text = slot.output.trim();
  if (!text) return null;
  if (slot.mode === 'chapter') return { kind: 'replace', text, toast: '已写入本章正文（原内容已替换）' };
  const range = asSelection(slot.reviseRange);
  if (needsSelection(slot.action) && range && canReplaceSelection) {
    return { kind: 'selection', text, range, toast: `已用${slot.action}结果替换选中文字` };
  }
  return { kind: 'insert', text, toast: '已插入正文' };
}

function asSelection(v: unknown): Selection | null {
  if (!v || typeof v !== 'object') return null;
  const r = v as { start?: unknown; end?: unknown };
  return typeof r.start === 'number' && typeof r.end === 'number' ? { start: r.start, end: r.end } : null;
}

export interface UsageTotal {
  requests: number;
  failed_requests: number;
  units: number;
  est_cost: number | null;
  unpriced_requests: number;
}

export const thousands = (n: number) => Math.round(n).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');

export function usageLine(t: UsageTotal): string {
  const line = `请求 ${t.requests}（失败 ${t.failed_requests}）· 约 ${thousands(t.units)} token · 费用 ${costText(t.est_cost)}`;
  return t.unpriced_requests > 0 ? `${line}（${t.unpriced_requests} 个请求未设单价，只计数）` : line;
}

/** One finding of "AI 审校". */
export interface ReviewItem {
  level: string;
  location: string;
  issue: string;
  suggestion: string;
}

/** One hard conflict of "一致性检查", and what "一键修复" sends. */
export interface ConflictItem {
  setting: string;
  category: string;
  location: string;
  issue: string;
  suggestion: string;
}

export const NO_TEXT_WARNING = '本章还没有正文';

/** Review findings handed to the repair: no story-bible entry, the level as the category. */
export const reviewAsConflicts = (items: readonly ReviewItem[]): ConflictItem[] =>
  items.map((r) => ({ setting: '', category: r.level, location: r.location, issue: r.issue, suggestion: r.suggestion }));

export function reviseRequest(
  projectId: number,
  chapterId: number,
  conflicts: ConflictItem[],
  providerId: number | null,
): Record<string, unknown> {
  const request: Record<string, unknown> = { project_id: projectId, chapter_id: chapterId, conflicts };
  if (providerId !== null) request.provider_id = providerId;
  return request;
}

/** Why a review or consistency check cannot start, or null when it can. */
export function checkRefusal(chapterId: number | null, content: string): string | null {
  if (chapterId === null) return NO_CHAPTER_WARNING;
  return content.trim() === '' ? NO_TEXT_WARNING : null;
}
