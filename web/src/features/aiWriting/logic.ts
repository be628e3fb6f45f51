// The assistant panel's decisions, apart from the component so that they can
// be tested without a browser.
import type { ChapterCandidatesRequest, ChapterGenRequest, GenerateRequest, ReviewRequest, ReviseRequest } from '../../api/records';
import type { ApiProvider, ComplianceScope } from '../../api/types';
import { pickProvider } from '../../api/providers';
import { withFields } from '../../lib/fields';
import { costText } from '../../lib/format';
import type { Selection } from '../../slots/workspace';
import { errorCode, errorText } from '../../api/errors';
import {
  STOPPED,
  inProgress,
  type CandidatesProgress,
  type CandidatesResult,
  type CandidatesStatus,
} from './store';

export const SNIPPET_ACTIONS = ['续写', '润色', '扩写', '卡文'] as const;
export type SnippetAction = (typeof SNIPPET_ACTIONS)[number];

/** Actions that work on the selection and replace it when adopted. */
export const needsSelection = (action: string) => action === '润色' || action === '扩写';

export const BUSY_WARNING = '有 AI 生成正在进行，请稍候';

/** What a run is and where, as the panels of other chapters and works name it: "《断剑》「雨夜」的生成整章". */
export function holderText(place: { workTitle: string; chapterTitle: string }, label: string): string {
  const work = place.workTitle.trim() ? `《${place.workTitle.trim()}》` : '另一部作品';
  const chapter = place.chapterTitle.trim() ? `「${place.chapterTitle.trim()}」` : '';
  return `${work}${chapter}的${label}`;
}

/** The panel's line while a run of another chapter or work holds the assistant. */
export function heldText(holder: string): string {
  return `AI 助手正忙：${holder || '另一处的生成'}正在进行，完成或停止后这里才能用`;
}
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
  | { request: GenerateRequest; reviseRange: Selection | null };

/** What one snippet run sends, or the warning that refuses it. */
export function planSnippet(i: SnippetInput): SnippetPlan {
  let content = i.content;
  let reviseRange: Selection | null = null;
  if (needsSelection(i.action)) {
    if (i.selectedText.trim() === '') return { warning: `请先在正文中选中要${i.action}的文字` };
    content = i.selectedText;
    reviseRange = { start: i.selection.start, end: i.selection.end };
  }
  const request: GenerateRequest = { action: i.action, content, project_id: i.projectId };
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
): ChapterGenRequest {
  const request: ChapterGenRequest = { project_id: projectId, chapter_id: chapterId, auto_revise: autoRevise };
  if (providerId !== null) request.provider_id = providerId;
  const t = instruction.trim();
  if (t) request.instruction = t;
  return request;
}

export type AdoptPlan =
  | { kind: 'replace'; text: string; toast: string }
  | { kind: 'selection'; text: string; range: Selection; toast: string }
  | { kind: 'insert'; text: string; toast: string };

/**
 * The output as it goes into the chapter: blank lines and spaces around it
 * dropped, but the full-width indent of its first paragraph kept (it is the
 * paragraph's own, and the export keeps what the chapter holds).
 */
export function adoptedText(output: string): string {
  return output
    .replace(/^(?:\s*\n)+/, '')
    .replace(/^[^\S\u3000]+/, '')
    .trimEnd();
}

/** Where an adopted output goes; null when there is nothing to adopt. */
export function planAdopt(
  slot: { output: string; mode: string; action: string; reviseRange: unknown },
  canReplaceSelection: boolean,
): AdoptPlan | null {
  const text = adoptedText(slot.output);
  if (!text) return null;
  if (slot.mode === 'chapter') return { kind: 'replace', text, toast: '已写入本章正文（原内容已替换）' };
  const range = asSelection(slot.reviseRange);
  if (needsSelection(slot.action) && range && canReplaceSelection) {
    return { kind: 'selection', text, range, toast: `已用${slot.action}结果替换选中文字` };
  }
  return { kind: 'insert', text, toast: '已插入正文' };
}

/** What the output area says about a run that broke off or was stopped; null after a complete run. */
export function failureNotice(slot: { output: string; error: string | null }): { title: string; text: string | null } | null {
  if (slot.error === null) return null;
  if (slot.error === STOPPED) {
    if (slot.output.trim() === '') return { title: '已停止生成', text: null };
    return {
      title: '已停止生成',
      text: '下方只是停止前收到的部分内容，并不完整。可点「重新生成」再试；确要用这部分，可点「仍采纳（不完整）」。',
    };
  }
  if (slot.output.trim() === '') return { title: `生成失败：${slot.error}`, text: null };
  return {
    title: `生成中断：${slot.error}`,
    text: '下方只是中断前收到的部分内容，并不完整。可点「重新生成」再试；确要用这部分，可点「仍采纳（不完整）」。',
  };
}

/** The adopt button's text; a partial output says so on the button too. */
export function adoptLabel(mode: string, partial: boolean): string {
  if (partial) return '仍采纳（不完整）';
  return mode === 'chapter' ? '采纳为整章' : '采纳插入';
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

/** The usage box: the newest answer's totals, or that it failed. */
export interface UsageState {
  total: UsageTotal | null;
  failed: boolean;
  loading: boolean;
}

export type UsageEvent = { type: 'answered'; total: UsageTotal | null } | { type: 'reset' };

export const usageReducer = withFields(function usageReducer(s: UsageState, e: UsageEvent): UsageState {
  switch (e.type) {
    // An answer without totals counts as a failure; the totals before stay on show.
    case 'answered':
      return e.total ? { total: e.total, failed: false, loading: false } : { ...s, failed: true, loading: false };
    case 'reset':
      return { total: null, failed: false, loading: s.loading };
  }
});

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
): ReviseRequest {
  const request: ReviseRequest = { project_id: projectId, chapter_id: chapterId, conflicts };
  if (providerId !== null) request.provider_id = providerId;
  return request;
}

/** Why a review or consistency check cannot start, or null when it can. */
export function checkRefusal(chapterId: number | null, content: string): string | null {
  if (chapterId === null) return NO_CHAPTER_WARNING;
  return content.trim() === '' ? NO_TEXT_WARNING : null;
}

/** The request of "AI 审校" and "一致性检查"; no chosen provider leaves the back end's pick. */
export function checkRequest(projectId: number, chapterId: number, providerId: number | null): ReviewRequest {
  const request: ReviewRequest = { project_id: projectId, chapter_id: chapterId };
  if (providerId !== null) request.provider_id = providerId;
  return request;
}

// ---- the panel's state ----

export type CheckKind = 'review' | 'consistency';

/** The findings modal: one of the two checks at a time, named by its request while it loads. */
export interface FindingsState {
  kind: CheckKind | null;
  loading: boolean;
  review: ReviewItem[];
  conflicts: ConflictItem[];
  requestId: string | null;
}

export interface PanelState {
  action: string;
  instruction: string;
  /** The provider picked in the selector; null: the one the back end would pick. */
  chosen: number | null;
  characters: string[];
  terms: string[];
  findings: FindingsState;
  snapshotting: boolean;
  /** Narrow windows fold the panel into a strip; this opens it over the editor. */
  expanded: boolean;
}

const NO_FINDINGS: FindingsState = { kind: null, loading: false, review: [], conflicts: [], requestId: null };

export const INITIAL_PANEL: PanelState = {
  action: '续写',
  instruction: '',
  chosen: null,
  characters: [],
  terms: [],
  findings: NO_FINDINGS,
  snapshotting: false,
  expanded: false,
};

export type PanelEvent =
  | { type: 'bible'; characters?: string[]; terms?: string[] }
  | { type: 'checkStarted'; kind: CheckKind; requestId: string }
  | { type: 'checkDone'; requestId: string; items: ReviewItem[] | ConflictItem[] }
  | { type: 'checkFailed'; requestId: string }
  | { type: 'checkClosed' };

/** An answer or failure of a check changes the modal only while that check is the one it shows. */
const shows = (f: FindingsState, requestId: string) => f.loading && f.requestId === requestId;

export const panelReducer = withFields(function panelReducer(s: PanelState, e: PanelEvent): PanelState {
  switch (e.type) {
    case 'bible':
      return { ...s, characters: e.characters ?? s.characters, terms: e.terms ?? s.terms };
    case 'checkStarted':
      return { ...s, findings: { ...NO_FINDINGS, kind: e.kind, loading: true, requestId: e.requestId } };
    case 'checkDone': {
      if (!shows(s.findings, e.requestId)) return s;
      const f = { ...s.findings, loading: false, requestId: null };
      return f.kind === 'review'
        ? { ...s, findings: { ...f, review: e.items as ReviewItem[] } }
        : { ...s, findings: { ...f, conflicts: e.items as ConflictItem[] } };
    }
    case 'checkFailed':
      return shows(s.findings, e.requestId) ? { ...s, findings: NO_FINDINGS } : s;
    case 'checkClosed':
      return { ...s, findings: NO_FINDINGS };
  }
});

/** The conflicts "一键修复" sends from the open modal. */
export const findingsToRepair = (f: FindingsState): ConflictItem[] =>
  f.kind === 'review' ? reviewAsConflicts(f.review) : f.conflicts;

/** The rail's sign while a run of this chapter or another holds the assistant. */
export function stripBusyTitle(running: boolean, held: boolean, holder: string): string | null {
  if (running) return '正在生成';
  return held ? heldText(holder) : null;
}

// ---- multi-candidate chapters ----

// Decisions of the multi-candidate launcher and dialog, kept apart from the
// components so that they can be tested without a browser.
export const CANDIDATES_EVENT = 'ai://chapter-candidates';

export const LAUNCH_LABEL = '多候选整章';
export const NO_CHAPTER = '请先选择章节';
export const NEEDS_CHAT = '需配置对话供应商';
const LAUNCH_TIP = '按不同写法各生成一份整章候选，并排对比后选一份采纳';

export const SLOT_BUSY_TEXT =
  '多候选整章同一时间只能进行一轮（它有自己的生成位，和「一键生成全本」互不占用）。现在已有一轮在进行：可能是别的窗口发起的，也可能是刷新页面前发起、仍在后台运行的那一轮（刷新后这里看不到它的进度）。可以等它结束再试，或点「停止那一轮」。';
export const STOP_REQUESTED_TEXT =
  '已请求停止那一轮：不再发新请求，在途的请求返回后丢弃（最长约 4 分钟），已发出的请求仍计入用量。稍后再点「多候选整章」。';
export const NO_CHAT_PROVIDER_TEXT = '尚未配置可用的对话供应商';
// The back end's refusal of a second run; only its text tells it from other invalid input.
const SLOT_BUSY_MARK = '已有多候选生成在进行中';

export const DIALOG_NOTICE =
  'AI 生成，仅供参考：每份候选按不同写法生成，事实只应来自本章资料与商品信息，采纳前请逐份核对；候选不会自动写入正文。 每份候选各向对话供应商发出请求并计入用量（估算）。';

/** The request of one run; a blank requirement and no chosen provider are left out. */
export function candidatesRequest(
  projectId: number,
  chapterId: number,
  count: number,
  instruction: string,
  providerId: number | null = null,
) {
  const request: ChapterCandidatesRequest = { project_id: projectId, chapter_id: chapterId, count };
  if (providerId !== null) request.provider_id = providerId;
  const t = instruction.trim();
  if (t) request.instruction = t;
  return request;
}

/** Reads the command's answer leniently: missing lists and flags count as empty. */
export function readResult(raw: unknown, requested: number): CandidatesResult {
  const r = (raw ?? {}) as Partial<CandidatesResult>;
  return {
    candidates: Array.isArray(r.candidates) ? r.candidates : [],
    requested: typeof r.requested === 'number' ? r.requested : requested,
    cancelled: r.cancelled === true,
    failed: r.failed ?? null,
  };
}

/** What a failed start leaves in the store. `handled`: the provider dialog took the error. */
export function failureFields(error: unknown, handled: () => boolean): { error: string; slotBusy: boolean } {
  if (errorCode(error) === 'INVALID_INPUT' && errorText(error).includes(SLOT_BUSY_MARK)) {
    return { error: SLOT_BUSY_TEXT, slotBusy: true };
  }
  return { error: handled() ? NO_CHAT_PROVIDER_TEXT : errorText(error), slotBusy: false };
}

export function stopNotSentText(error: unknown): string {
  return `${SLOT_BUSY_TEXT}（停止请求没有发出：${errorText(error)}）`;
}

/** The spinner line while a run is going; null when none is. */
export function progressLine(status: CandidatesStatus, progress: CandidatesProgress | null): string | null {
  if (!inProgress(status)) return null;
  if (status === 'stopping') return '正在停止，等待在途请求返回（最长约 4 分钟）…';
  if (progress?.phase === 'writing') {
    const title = progress.title ? `（${progress.title}）` : '';
    return `生成中：第 ${progress.current + 1} / ${progress.total} 份${title}`;
  }
  if (progress?.phase === 'done') return `已完成 ${progress.current} / ${progress.total} 份，继续生成中…`;
  return '生成中…';
}

export interface LauncherView {
  tooltip: string;
  disabled: boolean;
  /** The run belongs to this work and is going. */
  spinning: boolean;
  /** "进度" or "查看" for a run of this work; null when there is nothing to open. */
  link: string | null;
  hints: Array<'product' | 'noChat' | 'otherWork'>;
}

export interface LauncherInput {
  projectId: number;
  chapterId: number | null;
  ready: boolean;
  productBound: boolean;
  status: CandidatesStatus;
  runProjectId: number | null;
}

export function launcherView(i: LauncherInput): LauncherView {
  const going = inProgress(i.status);
  const ours = i.runProjectId !== null && i.runProjectId === i.projectId;
  let tooltip = LAUNCH_TIP;
  if (i.chapterId === null) tooltip = NO_CHAPTER;
  else if (!i.ready) tooltip = NEEDS_CHAT;
  let link: string | null = null;
  if (ours && going) link = '进度';
  else if (ours && (i.status === 'finished' || i.status === 'error')) link = '查看';
  const hints: LauncherView['hints'] = [];
  if (i.productBound) hints.push('product');
  if (!i.ready) hints.push('noChat');
  if (going && !ours) hints.push('otherWork');
  return {
    tooltip,
    disabled: i.chapterId === null || !i.ready || (going && ours),
    spinning: going && ours,
    link,
    hints,
  };
}

export const OTHER_WORK_HINT = '另一部作品的多候选正在生成（全应用同一时间只能一轮）';
export const PRODUCT_HINT = '基于商品资料生成（已带入商品信息）';

export type LaunchPlan =
  | { kind: 'warn'; text: string }
  | { kind: 'show'; text: string }
  | { kind: 'start' };

/** A click on "多候选整章": warn, show this work's run, or start a new one. */
export function planLaunch(i: Pick<LauncherInput, 'projectId' | 'chapterId' | 'status' | 'runProjectId'>): LaunchPlan {
  if (i.chapterId === null) return { kind: 'warn', text: NO_CHAPTER };
  if (inProgress(i.status)) {
    if (i.runProjectId === i.projectId) return { kind: 'show', text: '本作品的多候选正在生成，打开查看进度' };
    return {
      kind: 'warn',
      text: '另一部作品的多候选正在生成：多候选同一时间只能进行一轮（它有自己的生成位，和「一键生成全本」互不占用）。请等它结束，或回到那部作品点「停止」后再试。',
    };
  }
  return { kind: 'start' };
}

export const COLUMN_MIN = 280;
export const COLUMN_GAP = 12;

/** Columns side by side when they fit at their least width; tabs otherwise and while the width is unknown. */
export function showAsColumns(n: number, width: number | null): boolean {
  if (n === 1) return true;
  if (width === null) return false;
  return width >= n * COLUMN_MIN + (n - 1) * COLUMN_GAP;
}

export const CLIP_CHARS = 160;

/** The first 160 characters with "…", counted in code points so that no pair is split. */
export function clipText(text: string): { text: string; clipped: boolean } {
  const chars = Array.from(text);
  if (chars.length <= CLIP_CHARS) return { text, clipped: false };
  return { text: `${chars.slice(0, CLIP_CHARS).join('')}…`, clipped: true };
}

/** Adopting needs the run's own chapter open and no run going. */
export function canAdopt(runChapterId: number | null, openChapterId: number | null, status: CandidatesStatus): boolean {
  return runChapterId !== null && runChapterId === openChapterId && !inProgress(status);
}

export function otherChapterWarning(chapterTitle: string): string {
  return `这些候选属于「${chapterTitle || '另一章'}」，切回那一章后才能采纳`;
}

export function cancelledTitle(r: CandidatesResult): string {
  return `已停止：保留已完成的 ${r.candidates.length} 份（共请求 ${r.requested} 份）`;
}

export function failedTitle(r: CandidatesResult): string | null {
  if (!r.failed) return null;
  return `第 ${r.failed.index} 份生成失败，之后的没有再生成；已完成 ${r.candidates.length} 份`;
}

export function adoptConfirmTitle(index: number, angle: string): string {
  return `采纳第 ${index} 份（${angle}）？`;
}

/** The toast after an adoption; without a version id the old text was empty and nothing was kept. */
export function adoptedToast(result: unknown): string {
  const id = (result as { version_id?: unknown } | null)?.version_id;
  return typeof id === 'number'
    ? '已替换本章正文；原正文已存为版本（来源「采纳候选前」），可在历史版本里恢复。本章摘要未更新，可手动更新'
    : '已替换本章正文（原正文为空，没有存版本）。本章摘要未更新，可手动更新';
}

export type Severity = 'high' | 'medium' | 'hint';
export const SEVERITIES: ReadonlyArray<{ key: Severity; label: string; color: string }> = [
  { key: 'high', label: '高', color: 'var(--danger)' },
  { key: 'medium', label: '中', color: 'var(--warning)' },
  { key: 'hint', label: '低', color: 'var(--info)' },
];

export function severityLook(severity: string) {
  return SEVERITIES.find((s) => s.key === severity) ?? SEVERITIES[2];
}

export interface ComplianceFinding {
  severity: string;
  term: string;
  before: string;
  matched: string;
  after: string;
}

export interface ComplianceReport {
  summary: Partial<Record<Severity, number>>;
  findings: ComplianceFinding[];
  no_findings_note: string;
  truncated: boolean;
  total_findings: number;
  disclaimer: string;
}

/** The check of one candidate's text against the work and its bound product. */
export function complianceScope(text: string, projectId: number | null, productId: number | null): ComplianceScope {
  return { kind: 'text', text, project_id: projectId, product_id: productId };
}

export function readReport(raw: unknown): ComplianceReport {
  const r = (raw ?? {}) as Partial<ComplianceReport>;
  return {
    summary: r.summary ?? {},
    findings: Array.isArray(r.findings) ? r.findings : [],
    no_findings_note: r.no_findings_note ?? '',
    truncated: r.truncated === true,
    total_findings: typeof r.total_findings === 'number' ? r.total_findings : 0,
    disclaimer: r.disclaimer ?? '',
  };
}

export function truncatedLine(r: ComplianceReport): string | null {
  return r.truncated ? `仅显示前 ${r.findings.length} 条，共 ${r.total_findings} 条。` : null;
}
