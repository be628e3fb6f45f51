// Pure pieces of the fact check panel: vocabularies, card keys, the grouping
// of the shown items, staleness, and the AI review's usage line.
import type { FactAiHint, FactCategory, FactItem, FactStatus, UsageSummary } from '../../api/types';
import { costText } from '../../lib/format';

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

// The last disclaimer and limitations, shown again when the panel is rebuilt.
let remembered: { disclaimer: string; limitations: string[] } | null = null;

export function rememberDisclaimer(disclaimer: string, limitations: string[]): void {
  remembered = { disclaimer, limitations };
}

export function rememberedDisclaimer(): { disclaimer: string; limitations: string[] } | null {
  return remembered;
}
