// Pure pieces of the compliance views: vocabularies, ignore keys, the per-shot
// summary, the mapping of the check's UTF-16 offsets onto shown texts, the
// freshness of a hit, and the fact check's groups, staleness and usage line.
import type {
  ComplianceCounts,
  FactAiHint,
  FactCategory,
  FactItem,
  FactStatus,
  UsageSummary,
  ComplianceFinding,
  ComplianceIgnore,
  ComplianceMissing,
  ComplianceOrigin,
  ComplianceReport,
  ComplianceSeverity,
  Id,
} from '../../api/types';
import { withFields } from '../../lib/fields';
import { costText } from '../../lib/format';

export const SEVERITIES: readonly ComplianceSeverity[] = ['high', 'medium', 'hint'];

export const SEVERITY_META: Record<ComplianceSeverity, { label: string; color: string; rank: number }> = {
  high: { label: '高', color: 'var(--ant-color-error, #ff4d4f)', rank: 3 },
  medium: { label: '中', color: 'var(--ant-color-warning, #faad14)', rank: 2 },
  hint: { label: '低', color: 'var(--ant-color-info, #1677ff)', rank: 1 },
};

export function severityRank(s: string): number {
  return SEVERITY_META[s as ComplianceSeverity]?.rank ?? 0;
}

export function severityLabel(s: string): string {
  return SEVERITY_META[s as ComplianceSeverity]?.label ?? s;
}

export const ORIGIN_META: Record<ComplianceOrigin, { label: string; hint: string }> = {
  statute_text: { label: '法条原词', hint: '法条或执法指南原文里直接出现的用语' },
  statute_category: { label: '类别词（归纳）', hint: '由项目维护者按法条列举情形归纳的近似词，不是官方列举' },
  custom: { label: '自定义', hint: '你自己导入的词或商品卡里设置的禁用词，来源由你负责' },
};

export const FIELD_LABELS: Record<string, string> = {
  narration: '口播 / 旁白',
  dialogue: '对白',
  action: '画面动作',
  content: '章节正文',
  title: '作品标题',
  summary: '作品简介',
  name: '商品名称',
  brand: '品牌',
  price_text: '价格文案',
  specs: '商品参数',
  title_candidates: '标题候选',
  hashtags: '话题标签',
  text: '文字',
};

export type FillableShotField = 'narration' | 'dialogue' | 'action';

export function isFillableShotField(field: string): field is FillableShotField {
  return field === 'narration' || field === 'dialogue' || field === 'action';
}

// ---- invisible characters and term normalisation ----

const INVISIBLE_RANGES: readonly (readonly [number, number])[] = [
  [0, 31], [32, 32], [127, 159], [160, 160], [173, 173], [847, 847], [1564, 1564], [4447, 4448],
  [5760, 5760], [6068, 6069], [6155, 6159], [8192, 8202], [8203, 8207], [8232, 8233],
  [8234, 8238], [8239, 8239], [8287, 8287], [8288, 8303], [12288, 12288], [12644, 12644],
  [65024, 65039], [65279, 65279], [65440, 65440], [65520, 65528], [113824, 113827], [119155, 119162],
  [917504, 921599], [133, 133],
];

/** Zero-width and other default-ignorable code points, white space and controls. */
export function isInvisible(cp: number): boolean {
  return INVISIBLE_RANGES.some(([a, b]) => cp >= a && cp <= b);
}

export function isAllInvisible(text: string): boolean {
  for (const ch of text) if (!isInvisible(ch.codePointAt(0)!)) return false;
  return true;
}

const COMBINING_RANGES: readonly (readonly [number, number])[] = [
  [768, 879], [6832, 6911], [7616, 7679], [8400, 8447], [65056, 65071],
];

function lowerCodePoint(cp: number): string {
  // Fixed where platforms' case tables differ, so keys agree with the back end.
  if (cp >= 0x16ea0 && cp <= 0x16eb8) return String.fromCodePoint(cp + 27);
  if (cp === 0xa7ce || cp === 0xa7d2 || cp === 0xa7d4) return String.fromCodePoint(cp + 1);
  return String.fromCodePoint(cp).toLowerCase();
}

/** The form in which the back end compares ignored terms. */
export function normaliseTerm(text: string): string {
  let out = '';
  for (const ch of text) {
    let cp = ch.codePointAt(0)!;
    if (isInvisible(cp) || COMBINING_RANGES.some(([a, b]) => cp >= a && cp <= b)) continue;
    if (cp >= 0xff01 && cp <= 0xff5e) cp -= 0xfee0;
    out += lowerCodePoint(cp);
  }
  return out;
}

export function ignoreKey(kind: string, id: Id, field: string, term: string): string {
  return `${kind}|${id}|${field}|${normaliseTerm(term)}`;
}

export function shotIgnoreKey(shotId: Id, field: string, term: string): string {
  return ignoreKey('shot', shotId, field, term);
}

// ---- the per-shot summary ----

export interface ShotComplianceSummary {
  projectId: Id;
  counts: ComplianceCounts;
  total: number;
  truncated: boolean;
  listed: number;
  byShot: Record<number, { count: number; top: ComplianceSeverity }>;
  ignoredKeys: string[];
}

export function shotComplianceSummary(
  projectId: Id,
  report: ComplianceReport,
  ignores: readonly ComplianceIgnore[],
): ShotComplianceSummary {
  const byShot: ShotComplianceSummary['byShot'] = {};
  for (const f of report.findings) {
    if (f.target_kind !== 'shot') continue;
    const entry = byShot[f.target_id];
    if (!entry) byShot[f.target_id] = { count: 1, top: f.severity };
    else {
      entry.count += 1;
      if (severityRank(f.severity) > severityRank(entry.top)) entry.top = f.severity;
    }
  }
  const c = report.summary;
  return {
    projectId,
    counts: { high: c.high ?? 0, medium: c.medium ?? 0, hint: c.hint ?? 0 },
    total: (c.high ?? 0) + (c.medium ?? 0) + (c.hint ?? 0),
    truncated: report.truncated,
    listed: report.findings.length,
    byShot,
    ignoredKeys: ignores.filter((i) => i.target_kind === 'shot').map((i) => shotIgnoreKey(i.target_id, i.field, i.term)),
  };
}

/** What a shot number's badge shows, or nothing. */
export function shotBadge(
  summary: ShotComplianceSummary | null,
  shotId: Id,
): { text: string; severity: ComplianceSeverity | null; tooltip: string } | null {
  if (!summary) return null;
  const entry = summary.byShot[shotId];
  if (!entry && !summary.truncated) return null;
  const { total, listed } = summary;
  if (!summary.truncated)
    return {
      text: String(entry!.count),
      severity: entry!.top,
      tooltip: `本镜有 ${entry!.count} 条未处理的合规提示（辅助提示，不构成法律意见），点击查看`,
    };
  if (entry)
    return {
      text: `≥${entry.count}`,
      severity: entry.top,
      tooltip: `本镜至少有 ${entry.count} 条未处理的合规提示：整部作品命中过多（共 ${total} 条），列表只拿到按严重度排前的 ${listed} 条，这里的数字只是下限。点击查看本镜的完整体检（辅助提示，不构成法律意见）`,
    };
  return {
    text: '?',
    severity: null,
    tooltip: `整部作品命中过多（共 ${total} 条），列表只拿到按严重度排前的 ${listed} 条，本镜的命中数没有统计到（可能为 0）。点击查看本镜的完整体检（辅助提示，不构成法律意见）`,
  };
}

// ---- offsets ----

export function toLf(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

export type Range16 = [number, number];

/**
 * Offsets into the stored text (CR LF or CR breaks possible) as offsets into
 * the shown text (LF only); nothing when the texts differ otherwise.
 */
export function mapStoredRange(stored: string, shown: string, start: number, end: number): Range16 | null {
  if (!(start >= 0 && start <= end && end <= stored.length)) return null;
  let i = 0;
  let j = 0;
  let mappedStart = -1;
  let mappedEnd = -1;
  for (;;) {
    if (i === start && mappedStart < 0) mappedStart = j;
    if (i === end && mappedEnd < 0) mappedEnd = j;
    if (i >= stored.length) break;
    const a = stored.charCodeAt(i);
    if (j < shown.length && a === shown.charCodeAt(j)) {
      i++;
      j++;
    } else if (a === 13 && stored.charCodeAt(i + 1) !== 10 && shown.charCodeAt(j) === 10) {
      i++;
      j++;
    } else if (a === 13 || a === 10) {
      i++;
    } else return null;
  }
  if (mappedStart < 0 || mappedEnd < 0 || j !== shown.length) return null;
  return [mappedStart, mappedEnd];
}

export function locateMatch(stored: string, shown: string, start: number, end: number, matched: string): Range16 | null {
  if (stored.slice(start, end) === matched) {
    const mapped = mapStoredRange(stored, shown, start, end);
    if (mapped) return mapped;
  }
  if (start >= 0 && start <= end && shown.slice(start, end) === matched) return [start, end];
  return null;
}

/** The stored text still holds `matched` at the offsets, and the text on screen (if any) is that text. */
export function rangeFresh(stored: string, start: number, end: number, matched: string, shown: string | null): boolean {
  if (start < 0 || end > stored.length || stored.slice(start, end) !== matched) return false;
  return shown === null || mapStoredRange(stored, shown, start, end) !== null;
}

export const STALE_TEXT = '文字已变化，请重新体检';
export const LOST_NOTICE = '内容已更新，已重新体检：刚才那次「AI 改写这一句」没有发出，请在命中卡上再点一次';

export interface HighlightRange {
  start: number;
  end: number;
  severity: ComplianceSeverity;
  term: string;
  matched: string;
}

export function highlightRanges(findings: readonly ComplianceFinding[]): HighlightRange[] {
  return findings
    .filter((f) => f.utf16_end > f.utf16_start)
    .map((f) => ({ start: f.utf16_start, end: f.utf16_end, severity: f.severity, term: f.term, matched: f.matched }))
    .sort((a, b) => a.start - b.start || b.end - a.end);
}

/** Ranges carried over an edit: those wholly before or after the changed span survive. */
export function shiftRanges<R extends { start: number; end: number }>(oldText: string, newText: string, ranges: readonly R[]): R[] {
  if (oldText === newText) return [...ranges];
  const max = Math.min(oldText.length, newText.length);
  let p = 0;
  while (p < max && oldText.charCodeAt(p) === newText.charCodeAt(p)) p++;
  let s = 0;
  while (
    s < max - p &&
    oldText.charCodeAt(oldText.length - 1 - s) === newText.charCodeAt(newText.length - 1 - s)
  )
    s++;
  const delta = newText.length - oldText.length;
  const out: R[] = [];
  for (const r of ranges) {
    if (r.end <= p) out.push(r);
    else if (r.start >= oldText.length - s) out.push({ ...r, start: r.start + delta, end: r.end + delta });
  }
  return out;
}

/**
 * A marked field's copy of its text, one piece per line, each with its line
 * break. A keystroke then edits one short piece: the marks in the other lines
 * are not touched, and only that line is laid out again. A last empty line
 * holds a zero-width space, so that it takes its height as in the text area.
 */
export function overlayLines(text: string): string[] {
  const lines = text.split('\n');
  return lines.map((l, i) => (i < lines.length - 1 ? `${l}\n` : l === '' && i > 0 ? '\u200b' : l));
}

/** The lines an edit replaced: from `at`, `removed` old lines gave way to `added` new ones; null when none did. */
export function changedLines(old: readonly string[], next: readonly string[]): { at: number; removed: number; added: number } | null {
  let a = 0;
  while (a < old.length && a < next.length && old[a] === next[a]) a++;
  if (a === old.length && a === next.length) return null;
  let b = 0;
  while (b < old.length - a && b < next.length - a && old[old.length - 1 - b] === next[next.length - 1 - b]) b++;
  return { at: a, removed: old.length - a - b, added: next.length - a - b };
}

/** The line that holds the text offset `at`, given where each line starts (ascending, from 0). */
export function lineAt(starts: readonly number[], at: number): number {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= at) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

export type TextSegment = { text: string; hit: null } | { text: string; hit: HighlightRange };

export function segmentText(text: string, ranges: readonly HighlightRange[]): TextSegment[] {
  const out: TextSegment[] = [];
  let pos = 0;
  for (const r of ranges) {
    if (r.start < pos || r.end > text.length || text.slice(r.start, r.end) !== r.matched) continue;
    if (r.start > pos) out.push({ text: text.slice(pos, r.start), hit: null });
    out.push({ text: r.matched, hit: r });
    pos = r.end;
  }
  if (pos < text.length) out.push({ text: text.slice(pos), hit: null });
  return out;
}

/** Requests older than this are dropped: the jump happened too long ago. */
export const REQUEST_TTL_MS = 15_000;

export function requestExpired(at: number, now: number): boolean {
  return now - at > REQUEST_TTL_MS;
}

/** The text after replacing [start, end) when the stored text still holds `matched` there. */
export function fillText(stored: string, start: number, end: number, matched: string, replacement: string): string | null {
  if (start < 0 || end > stored.length || stored.slice(start, end) !== matched) return null;
  return stored.slice(0, start) + replacement + stored.slice(end);
}

// ---- the wording of boundary rules ----

const PUNCT_NAMES: Record<string, string> = {
  '..': '两个及以上连续句点（如「...」，全角「．．．」同）',
  '。。': '两个及以上连写的句号（如「。。。」）',
  '．': '句点「.」（全角半角都算）',
  '.': '句点「.」（全角半角都算）',
  '，': '逗号「，」',
  '。': '句号「。」',
  '！': '感叹号「！」',
  '？': '问号「？」',
  '、': '顿号「、」',
  '；': '分号「；」',
  '…': '省略号「…」',
  '）': '右括号「）」',
  '」': '右引号「」」',
  '』': '右引号「』」',
  '”': '右引号「”」',
  '’': '右引号「’」',
  '》': '右书名号「》」',
  '】': '右方括号「】」',
  '］': '右方括号「］」',
  '＃': '井号「＃」',
  '～': '波浪号「～」',
};

export function punctuationName(text: string): string {
  return PUNCT_NAMES[text] ?? text;
}

const DIGITS = ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9'];

function hasAllDigits(list: readonly string[]): boolean {
  return DIGITS.every((d) => list.includes(d));
}

/** A list of texts in a rule's wording; `named` lists name their punctuation. */
export function ruleList(list: readonly string[], named = false): string {
  const texts = named ? list.map(punctuationName) : [...list];
  if (hasAllDigits(list)) {
    const decimals = DIGITS.map((d) => `${d}.`);
    const withDecimals = decimals.every((d) => list.includes(d));
    const words = ['任一数字（0–9）'];
    if (withDecimals) words.push('「数字 + 小数点」（如「0.」「3.」）');
    for (const t of list) {
      if (DIGITS.includes(t) || (withDecimals && decimals.includes(t))) continue;
      words.push(t === '.' ? '小数点「.」' : `「${named ? punctuationName(t) : t}」`);
    }
    return words.join('或');
  }
  if (texts.length <= 6) return texts.join(' / ');
  return `${texts.slice(0, 6).join(' / ')} 等 ${texts.length} 种`;
}

export interface BoundaryRule {
  term: string;
  covered_by_term?: string;
  next_any: readonly string[];
  prev_any: readonly string[];
  prev_only_if_next_any?: readonly string[];
  prev_only_except_next_any?: readonly string[];
  except_next_any?: readonly string[];
}

/** The title of a boundary rule, in plain words. */
export function ruleWording(r: BoundaryRule): string {
  if (r.covered_by_term)
    return `「${r.term}」落在法条原词「${r.covered_by_term}」里时，只按「${r.covered_by_term}」提示一次，不再按「${r.term}」重复提示`;
  const parts: string[] = [];
  if (r.next_any.length > 0) parts.push(`后接 ${ruleList(r.next_any)} 时不提示`);
  if (r.prev_any.length > 0) {
    if (r.prev_only_if_next_any && r.prev_only_if_next_any.length > 0) {
      parts.push(
        `前面紧挨 ${ruleList(r.prev_any)}、且后面是句末或 ${ruleList(r.prev_only_if_next_any, true)} 时不提示；后面是其它内容时照常提示`,
      );
      if (r.prev_only_except_next_any && r.prev_only_except_next_any.length > 0)
        parts.push(`但后面是${r.prev_only_except_next_any.map(punctuationName).join('或')}时照常提示`);
    } else if (hasAllDigits(r.prev_any)) parts.push(`前面紧挨${ruleList(r.prev_any)}时不提示`);
    else parts.push(`前面紧挨 ${ruleList(r.prev_any)} 时不提示`);
  }
  if (r.except_next_any && r.except_next_any.length > 0) parts.push(`但后接 ${ruleList(r.except_next_any)} 时照常提示`);
  return `「${r.term}」${parts.join('；')}`;
}

// ---- the fact check ----


export const FACT_CATEGORIES: readonly { category: FactCategory; label: string }[] = [
  { category: 'percent', label: '百分比' },
  { category: 'quantity', label: '带单位的数量' },
  { category: 'price', label: '价格' },
  { category: 'multiple', label: '倍数 / 折扣' },
  { category: 'number', label: '数字' },
  { category: 'brand', label: '外文品牌 / 型号' },
  { category: 'claim', label: '检测 / 认证 / 数据类说法' },
];

export function factCategoryLabel(c: string): string {
  return FACT_CATEGORIES.find((x) => x.category === c)?.label ?? c;
}

export const FACT_STATUSES: readonly FactStatus[] = ['unsupported', 'no_product', 'found'];

export const FACT_STATUS_META: Record<FactStatus, { label: string; color: string }> = {
  unsupported: { label: '未找到依据', color: 'var(--ant-color-warning, #faad14)' },
  no_product: { label: '无商品资料可比对', color: 'var(--ant-color-text-tertiary, #bfbfbf)' },
  found: { label: '资料中有对应', color: 'var(--ant-color-info, #1677ff)' },
};

export function factItemKey(i: FactItem): string {
  return `${i.target_kind}:${i.target_id}:${i.field}:${i.utf16_start}:${i.category}`;
}

export function aiHintKey(h: FactAiHint, index: number): string {
  return `ai:${h.target_kind}:${h.target_id}:${h.field}:${h.utf16_start}:${index}`;
}

export interface FactGroup {
  category: FactCategory;
  label: string;
  items: FactItem[];
}

/** The shown items by category in display order; "found" ones only when asked for. */
export function groupFactItems(items: readonly FactItem[], showFound: boolean): FactGroup[] {
  const shown = showFound ? items : items.filter((i) => i.status !== 'found');
  return FACT_CATEGORIES.map(({ category, label }) => ({ category, label, items: shown.filter((i) => i.category === category) })).filter(
    (g) => g.items.length > 0,
  );
}

/** The notice over a report made for another scope or an older text, or nothing. */
export function staleNotice(madeFor: { scope: string; version: number }, scope: string, version: number): string | null {
  if (madeFor.scope !== scope) return '范围已切换，下面是之前范围的结果：点「重新核对」更新';
  if (version > madeFor.version) return '内容有修改，下面的结果可能已过期：点「重新核对」更新';
  return null;
}

export interface UsageDelta {
  requests: number;
  units: number;
  cost: number | null;
}

/** What one review cost, from the totals before and after; nothing when either reading is missing. */
export function usageDelta(before: UsageSummary | null, after: UsageSummary | null): UsageDelta | null {
  if (!before || !after) return null;
  const a = after.total;
  const b = before.total;
  return {
    requests: a.requests - b.requests,
    units: a.units - b.units,
    cost: a.est_cost === null ? null : a.est_cost - (b.est_cost ?? 0),
  };
}

/** The usage line under the AI result; `failed` when the review did not finish. */
export function usageLine(delta: UsageDelta | null, failed: boolean): string {
  if (!delta) return '本次发出的请求都已记入用量（估算），具体请求数没能读到，见设置页「AI 用量」';
  if (delta.requests <= 0) return '本次没有发出请求，未记入用量';
  const cost = delta.cost !== null && delta.cost > 0 ? `，估算费用 ${costText(delta.cost)}` : '';
  return `本次${failed ? '（未完成）' : ''}实际发出 ${delta.requests} 个请求，已记入用量（估算 ${delta.units.toLocaleString('zh-CN')} token${cost}）`;
}

// ---- the drawer's check panel ----

export type IgnoreTarget = { finding: ComplianceFinding; count: number } | { missing: ComplianceMissing };

export interface PanelState {
  showIgnored: boolean;
  /** The cards unfolded to show their basis and suggestions. */
  expanded: ReadonlySet<string>;
  focused: string | null;
  ignoring: IgnoreTarget | null;
  lexiconOpen: boolean;
}

export const PANEL_START: PanelState = { showIgnored: false, expanded: new Set(), focused: null, ignoring: null, lexiconOpen: false };

type PanelEvent =
  | { type: 'toggle'; key: string }
  /** A card asked for from elsewhere: unfolded and focused. */
  | { type: 'reveal'; key: string };

export const panelReducer = withFields(function panelReducer(s: PanelState, e: PanelEvent): PanelState {
  switch (e.type) {
    case 'toggle': {
      const expanded = new Set(s.expanded);
      if (expanded.has(e.key)) expanded.delete(e.key);
      else expanded.add(e.key);
      return { ...s, expanded };
    }
    case 'reveal':
      return { ...s, expanded: new Set(s.expanded).add(e.key), focused: e.key };
  }
});
