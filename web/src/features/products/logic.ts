// The product library's pure decisions: field limits (counted in Unicode code
// points like the back end), the card form's values and its baseline, the
// list's search and selection, the import preview's texts, selling points.
import type { Product, ProductDraft, ProductInput } from '../../api/records';
import type { ExtractPointsResult, ProductCsvPreview } from '../../api/types';
import { withFields } from '../../lib/fields';

export const PRODUCT_LIMITS = {
  name: 100,
  short: 200,
  long: 1000,
  point: 200,
  evidence: 500,
  pointsPerProduct: 100,
  products: 1000,
} as const;

export function codePointLength(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

/** The "too long" message of a field, or null when the value fits. */
export function tooLongMessage(label: string, value: string | null | undefined, max: number): string | null {
  const n = codePointLength(value ?? '');
  return n > max ? `${label}过长（${n} 字，上限 ${max} 字）` : null;
}

/** A form rule for the UI library's forms built from a label and a limit. */
export function lengthRule(label: string, max: number) {
  return {
    validator: (_: unknown, value: unknown) => {
      const msg = tooLongMessage(label, typeof value === 'string' ? value : '', max);
      return msg ? Promise.reject(new Error(msg)) : Promise.resolve();
    },
  };
}

const POINT_KINDS: Record<string, string> = { feature: '功能', benefit: '利益', proof: '背书', offer: '优惠' };

export function pointKindLabel(kind: string | null | undefined): string {
  return (kind && POINT_KINDS[kind]) || '功能';
}

export const RISK_LEVELS: ReadonlyArray<{ value: string; label: string }> = [
  { value: 'normal', label: '普通' },
  { value: 'strict', label: '严格（功效类）' },
];

export const PRODUCT_CATEGORIES = ['美妆', '护肤', '数码', '家居', '厨房', '服饰', '食品', '母婴', '运动'] as const;

export function productLabel(p: { name: string; brand?: string | null }): string {
  return p.brand ? `${p.name} · ${p.brand}` : p.name;
}

type PickedProduct = Pick<Product, 'id' | 'name' | 'brand' | 'price_text' | 'risk_level' | 'created_at'>;

/**
 * For each product that shares its "{name} · {brand}" with another, what
 * tells it apart from those, most telling first: the price, the number of
 * selling points (when known), the risk level, then the time added; only the
 * facets that differ within the group, the id when none does. Products with a
 * label of their own are left out.
 */
export function twinDetails(products: readonly PickedProduct[], pointCounts: ReadonlyMap<number, number>): Map<number, string> {
  const groups = new Map<string, PickedProduct[]>();
  for (const p of products) {
    const label = productLabel(p);
    groups.set(label, [...(groups.get(label) ?? []), p]);
  }
  const facets: ReadonlyArray<(p: PickedProduct) => string | null> = [
    (p) => (p.price_text?.trim() ? p.price_text.trim() : '未填价格'),
    (p) => (pointCounts.has(p.id) ? `${pointCounts.get(p.id)} 条卖点` : null),
    (p) => (p.risk_level === 'strict' ? '严格' : '普通'),
    (p) => (p.created_at ? `添加于 ${p.created_at}` : null),
  ];
  const details = new Map<number, string>();
  for (const group of groups.values()) {
    if (group.length === 1) continue;
    const telling = facets.filter((f) => new Set(group.map(f)).size > 1);
    for (const p of group) {
      const parts = telling.map((f) => f(p)).filter((t): t is string => t !== null);
      details.set(p.id, parts.length ? parts.join(' · ') : `编号 ${p.id}`);
    }
  }
  return details;
}

/** The picker's label of each product: "{name} · {brand}", with what tells it from its twins in brackets. */
export function pickerLabels(products: readonly Pick<Product, 'id' | 'name' | 'brand'>[], details: ReadonlyMap<number, string>): Map<number, string> {
  return new Map(products.map((p) => [p.id, details.has(p.id) ? `${productLabel(p)}（${details.get(p.id)}）` : productLabel(p)]));
}

/** The ids of the products whose label another product shares. */
export function sameLabelIds(products: readonly Pick<Product, 'id' | 'name' | 'brand'>[]): number[] {
  const seen = new Map<string, number>();
  for (const p of products) seen.set(productLabel(p), (seen.get(productLabel(p)) ?? 0) + 1);
  return products.filter((p) => (seen.get(productLabel(p)) ?? 0) > 1).map((p) => p.id);
}

// ---- the product card form ----


/** What the card form holds: the product's fields, the lists as tags, the titles as one text. */
export interface ProductFormValues extends Required<Omit<Product, 'id' | 'title_candidates' | 'created_at' | 'updated_at'>> {
  title_text: string;
}

export type NormalizedProduct = Required<{ [K in keyof ProductInput]: NonNullable<ProductInput[K]> }>;

export function formValuesFrom(p: Product): ProductFormValues {
  return {
    name: p.name ?? '',
    brand: p.brand ?? '',
    category: p.category ?? '',
    risk_level: p.risk_level === 'strict' ? 'strict' : 'normal',
    price_text: p.price_text ?? '',
    specs: (p.specs ?? []).map((s) => ({ key: s.key ?? '', value: s.value ?? '' })),
    tone: p.tone ?? '',
    forbidden_words: [...(p.forbidden_words ?? [])],
    link_text: p.link_text ?? '',
    hashtags: [...(p.hashtags ?? [])],
    title_text: (p.title_candidates ?? []).join('\n'),
    license_note: p.license_note ?? '',
    voice_id: p.voice_id ?? '',
    voice_style: p.voice_style ?? '',
  };
}

const trim = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const trimList = (v: unknown) => (Array.isArray(v) ? v.map(trim).filter((x) => x !== '') : []);

/** The input the form's values stand for: texts trimmed, blank rows, tags and title lines dropped. */
export function normalizeForm(v: Partial<ProductFormValues>): NormalizedProduct {
  return {
    name: trim(v.name),
    brand: trim(v.brand),
    category: trim(v.category),
    risk_level: v.risk_level === 'strict' ? 'strict' : 'normal',
    price_text: trim(v.price_text),
    specs: (v.specs ?? [])
      .map((s) => ({ key: trim(s?.key), value: trim(s?.value) }))
      .filter((s) => s.key !== '' || s.value !== ''),
    tone: trim(v.tone),
    forbidden_words: trimList(v.forbidden_words),
    link_text: trim(v.link_text),
    title_candidates: (v.title_text ?? '')
      .split(/\r?\n/)
      .map((l) => l.trim())
      .filter((l) => l !== ''),
    hashtags: trimList(v.hashtags),
    license_note: trim(v.license_note),
    voice_id: trim(v.voice_id),
    voice_style: trim(v.voice_style),
  };
}

/** The members whose value differs from the baseline's. */
export function changedFields(baseline: NormalizedProduct, current: NormalizedProduct): Partial<NormalizedProduct> {
  const out: Record<string, unknown> = {};
  for (const k of Object.keys(current) as Array<keyof NormalizedProduct>) {
    if (JSON.stringify(current[k]) !== JSON.stringify(baseline[k])) out[k] = current[k];
  }
  return out as Partial<NormalizedProduct>;
}

export function sameProduct(a: NormalizedProduct, b: NormalizedProduct): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** Tags typed into a tag field break at these. */
export const TAG_SEPARATORS = [',', '，', '、', ';', '；'];

// ---- the list ----

/** The products whose name, brand or category holds the search text, case ignored. */
export function filterProducts<T extends Pick<Product, 'name' | 'brand' | 'category'>>(products: readonly T[], search: string): T[] {
  const q = search.trim().toLowerCase();
  if (!q) return [...products];
  return products.filter((p) => [p.name, p.brand, p.category].some((f) => (f ?? '').toLowerCase().includes(q)));
}

/**
 * The selection the list calls for: null for an empty list, the first product
 * when nothing (or a product no longer listed) is selected, else the same.
 */
export function settledSelection(products: readonly { id: number }[], selectedId: number | null): number | null {
  if (products.length === 0) return null;
  if (selectedId === null || !products.some((p) => p.id === selectedId)) return products[0].id;
  return selectedId;
}

// The card's form field of each product text the compliance check reads
// (the form keeps the title candidates as one text).
const CARD_FIELDS: Record<string, string> = {
  name: 'name',
  brand: 'brand',
  price_text: 'price_text',
  specs: 'specs',
  title_candidates: 'title_text',
  hashtags: 'hashtags',
};

/** The form field a compliance finding on the product card stands in; null for a field the form does not show. */
export function cardFieldOf(findingField: string): string | null {
  return Object.hasOwn(CARD_FIELDS, findingField) ? CARD_FIELDS[findingField] : null;
}

export function productSubline(p: Pick<Product, 'brand' | 'category'>): string {
  const parts = [p.brand, p.category].filter((x) => !!x && x.trim() !== '');
  return parts.length ? parts.join(' · ') : '未填品牌 / 品类';
}

/** The part of the delete question that names the works bound to the product. */
export function boundWorksLine(titles: readonly string[]): string {
  if (titles.length === 0) return '没有作品绑定它。';
  const shown = titles.slice(0, 5).map((t) => `《${t}》`).join('');
  return `有 ${titles.length} 部作品绑定了它：${shown}${titles.length > 5 ? '等' : ''}。作品本身不受影响，但会提示“该作品绑定的商品已删除，请重新绑定”。`;
}

// ---- import ----

export function importSummary(p: ProductCsvPreview): string {
  const points = p.products.reduce((n, d) => n + (d.points?.length ?? 0), 0);
  const head = p.encoding ? `编码 ${p.encoding} · ` : '';
  return `${head}数据 ${p.total_rows} 行，识别出 ${p.products.length} 个商品、${points} 条卖点`;
}

export function importWarningLine(w: { row: number; message: string }): string {
  return w.row > 0 ? `第 ${w.row} 行：${w.message}` : w.message;
}

/**
 * The positions of the drafts whose name a live product already has (both
 * trimmed, letter case ignored as the table's own grouping ignores it). The
 * import adds them as new products beside the old ones.
 */
export function sameNameDrafts(drafts: readonly Pick<ProductDraft, 'name'>[], products: readonly Pick<Product, 'name'>[]): number[] {
  const key = (name: string | null | undefined) => (name ?? '').trim().toLowerCase();
  const names = new Set(products.map((p) => key(p.name)));
  return drafts.flatMap((d, i) => (names.has(key(d.name)) ? [i] : []));
}

/** The preview's note on drafts named like a product in the library. */
export function sameNameNotice(names: readonly string[]): string {
  return `有 ${names.length} 个商品与商品库里已有的商品同名：${names.map((n) => `「${n}」`).join('')}。导入会把它们另建为新商品，不合并也不覆盖已有商品，导入后库里会有同名的两个商品；不想重复的话，请在原表里删去这些行或改名后重新预览。`;
}

/** The toast after an import; `sameName` drafts were named like an existing product. */
export function importDoneText(r: { products: number; points: number }, sameName: number): string {
  const head = `已导入 ${r.products} 个商品、${r.points} 条卖点`;
  return sameName > 0 ? `${head}（其中 ${sameName} 个与已有商品同名，已另建为新商品）` : head;
}

export function importButtonLabel(products: readonly ProductDraft[] | null | undefined): string {
  if (!products || products.length === 0) return '确认导入';
  const points = products.reduce((n, d) => n + (d.points?.length ?? 0), 0);
  return `确认导入 ${products.length} 个商品 / ${points} 条卖点`;
}

// ---- selling points ----

export const POINT_KIND_OPTIONS: ReadonlyArray<{ value: string; label: string }> = Object.entries(POINT_KINDS).map(
  ([value, label]) => ({ value, label }),
);

/** The list with the item at `from` moved to `to`. */
export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  const out = [...list];
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}

export const MAX_SOURCE_BYTES = 2 * 1024 * 1024;

export function utf8Bytes(text: string): number {
  return new TextEncoder().encode(text).length;
}

/** Nothing but white space, invisible format characters and control characters. */
export function isAllInvisible(text: string): boolean {
  return /^[\s\p{Cc}\p{Cf}\u3164\u115F\u1160\uFFA0]*$/u.test(text);
}

export const NO_CHAT_PROVIDER = '需配置对话供应商';

/** Why an extraction may not be sent, in the order the dialog checks; null when it may. */
export function extractionRefusal(ready: boolean, points: number, source: string): string | null {
  if (!ready) return `${NO_CHAT_PROVIDER}：请先在「设置 → 聊天」添加并启用一个带 API Key 的聊天供应商`;
  if (points >= PRODUCT_LIMITS.pointsPerProduct)
    return `该商品已有 ${points} 条卖点，已达上限 ${PRODUCT_LIMITS.pointsPerProduct}，无法再提炼`;
  if (isAllInvisible(source)) return '请先粘贴商品详情或页面文字';
  if (utf8Bytes(source) > MAX_SOURCE_BYTES) return '商品资料过大（上限 2 MB），请只粘贴详情页正文';
  return null;
}

export interface DraftRow {
  key: number;
  text: string;
  kind: string;
  evidence: string;
  unverified: boolean;
  kindDefaulted: boolean;
  riskTerms: string[];
  checked: boolean;
  error: string | null;
}

/** The drafts as rows; one with made-up evidence or a high-risk word waits for the writer's tick. */
export function draftRows(result: ExtractPointsResult): DraftRow[] {
  return result.drafts.map((d, key) => ({
    key,
    text: d.text,
    kind: d.kind || 'feature',
    evidence: d.unverified ? '' : d.evidence,
    unverified: d.unverified,
    kindDefaulted: d.kind_defaulted,
    riskTerms: d.risk_terms ?? [],
    checked: !d.unverified && !d.risk_terms?.length,
    error: null,
  }));
}

export const DUPLICATE_DRAFT_REASON = '与已有卖点或前面的草稿重复';

export function writeReport(written: number, failed: number): string {
  return failed === 0 ? `已写入 ${written} 条卖点` : `写入 ${written} 条，${failed} 条失败（原因见列表）`;
}

// ---- a product work's binding ----

export type BindingState =
  | { kind: 'unbound'; label: string; tip: string }
  | { kind: 'deleted'; label: string; tip: string; productId: number }
  | { kind: 'bound'; label: string; tip: string; productId: number; name: string | null };

/** What the binding chip says of the work's product, given the product list. */
export function bindingState(productId: number | null, products: readonly Pick<Product, 'id' | 'name'>[], loaded: boolean): BindingState {
  if (productId === null) return { kind: 'unbound', label: '绑定商品', tip: '把这部作品和商品库里的商品关联起来（可选）' };
  const found = products.find((p) => p.id === productId);
  if (loaded && !found)
    return { kind: 'deleted', productId, label: '绑定的商品已删除，请重新绑定', tip: '该作品绑定的商品已删除，请重新绑定（作品内容不受影响）' };
  const label = `商品：${found ? found.name : '…'}`;
  return { kind: 'bound', productId, name: found?.name ?? null, label, tip: `${label}（点击更换 / 解绑）` };
}

// ---- the product script ----

export const SCRIPT_NOTICE = '这是规则生成的骨架，口播偏书面，请改成你的口语';
export const PRODUCT_CHANGED =
  '商品数据已变化（卖点被改动、停用或换了商品），请重新预览后再生成。本章没有被改动。';

interface FingerprintPoint {
  id: number;
  text: string;
  enabled?: boolean | null;
}

/**
 * What a preview was built from: the product and the selected points with
 * their texts and switches, in the product's order. A script is generated
 * only while this is unchanged, so an edit after the preview asks for a new one.
 */
export function selectionFingerprint(productId: number, points: readonly FingerprintPoint[], selected: ReadonlySet<number> | readonly number[]): string {
  const chosen = selected instanceof Set ? selected : new Set(selected as readonly number[]);
  return JSON.stringify([productId, points.filter((p) => chosen.has(p.id)).map((p) => [p.id, p.text, p.enabled !== false])]);
}

/** A refusal that means the product moved under the dialog (points, switches or the binding). */
export function isProductChangedError(code: string | null | undefined, text: string): boolean {
  return code === 'INVALID_INPUT' && /卖点.*不属于商品|绑定的商品已被删除|还没有绑定商品/.test(text);
}

/** After a reload: the selection keeps only points that are still there and enabled. */
export function keepEnabled(selected: readonly number[], points: readonly FingerprintPoint[]): number[] {
  const live = new Set(points.filter((p) => p.enabled !== false).map((p) => p.id));
  return selected.filter((id) => live.has(id));
}

/** The clause about images, clips and dubbings a replacement detaches; empty when nothing hangs on the shots. */
export function artifactSentence(s: { shots_with_image: number; user_images: number; videos: number; audios: number }): string {
  if (s.shots_with_image + s.videos + s.audios <= 0) return '';
  return `其中 ${s.shots_with_image} 张图（含 ${s.user_images} 张自有图）、${s.videos} 个视频、${s.audios} 条配音将不再显示（文件不会被删除，但会与分镜失联）`;
}

/** The toast after generating. */
export function scriptDoneText(r: { saved: number; replaced: boolean; lost: { shots: number; shots_with_image: number; user_images: number; videos: number; audios: number } }): string {
  let head: string;
  if (r.replaced) {
    const lost = artifactSentence(r.lost);
    head = `已替换本章原有 ${r.lost.shots} 个分镜，生成 ${r.saved} 个骨架分镜${lost ? `（${lost}）` : ''}`;
  } else {
    head = `已追加 ${r.saved} 个骨架分镜到本章末尾`;
  }
  return `${head}。${SCRIPT_NOTICE}。`;
}

// ---- the material library ----

export type MaterialView = 'product_or_general' | 'product' | 'general' | 'all';

export const MATERIAL_VIEWS: ReadonlyArray<{ value: MaterialView; label: string }> = [
  { value: 'product_or_general', label: '当前商品 + 通用' },
  { value: 'product', label: '仅当前商品' },
  { value: 'general', label: '仅通用' },
  { value: 'all', label: '全部' },
];

/** The scope `material_list` takes; null lists everything (also for a work without a product). */
export function materialScope(view: MaterialView, productId: number | null): { kind: 'general' } | { kind: 'product' | 'product_or_general'; product_id: number } | null {
  if (productId === null || view === 'all') return null;
  if (view === 'general') return { kind: 'general' };
  return { kind: view, product_id: productId };
}

export const MATERIAL_EXTENSIONS = ['mp4', 'mov', 'webm', 'mkv', 'm4v', 'jpg', 'jpeg', 'png', 'webp'];

/** Tags as the edit dialog's text gives them: split on either comma, trimmed, empty ones dropped. */
export function splitTags(text: string): string[] {
  return text
    .split(/[,，]/)
    .map((t) => t.trim())
    .filter((t) => t !== '');
}

/** The owner tag of a material for a bound work. */
export function ownerLabel(owner: number | null, boundId: number, products: readonly Pick<Product, 'id' | 'name'>[]): string {
  if (owner === null) return '通用';
  if (owner === boundId) return '当前商品';
  return products.find((p) => p.id === owner)?.name ?? '已删除商品';
}

/** A file the material library refused, by its name and the reason. */
export function refusedFileLine(path: string, reason: string): string {
  return `「${path.split(/[\\/]/).pop() || path}」${reason}`;
}

/** The toast after an import. `bound` is false for a work without a product. */
export function importToast(ok: number, n: number, bound: boolean, owner: number | null, view: MaterialView): string {
  const head = `已导入 ${ok}/${n} 个素材`;
  if (!bound) return head;
  const hidden = (view === 'general' && owner !== null) || (view === 'product' && owner === null);
  return `${head}（归属：${owner === null ? '通用' : '当前商品'}${hidden ? '，当前筛选下不显示，可切换筛选查看' : ''}）`;
}

/** The lines of the fill result box, in order. */
export function fillResultLines(r: {
  filled: number;
  filled_images: number;
  already: number;
  low_confidence: readonly unknown[];
  repeated: readonly unknown[];
  unmatched: readonly unknown[];
  reshoot: ReadonlyArray<{ unusable?: readonly string[] | null }>;
}): { head: string; warnings: string[] } {
  const images = r.filled_images > 0 ? `（其中图片素材 ${r.filled_images} 镜，已设为分镜图）` : '';
  const head = `本次铺上 ${r.filled} 镜${images} · 已有画面跳过 ${r.already} 镜`;
  const warnings: string[] = [];
  if (r.low_confidence.length) warnings.push(`⚠ ${r.low_confidence.length} 镜匹配度低，建议核对画面`);
  if (r.repeated.length)
    warnings.push(`⚠ ${r.repeated.length} 镜可用素材不够，与相邻镜头（3 镜内）用了同一素材，建议补素材或手动换`);
  if (r.unmatched.length) warnings.push(`${r.unmatched.length} 镜库里没匹配到，可在「素材库」补素材后重铺，或用「导入视频」手动补`);
  const withUnusable = r.reshoot.filter((e) => (e.unusable ?? []).length > 0);
  if (withUnusable.length) {
    const names = [...new Set(withUnusable.flatMap((e) => e.unusable ?? []))];
    const more = names.length > 5 ? ` 等 ${names.length} 个` : '';
    warnings.push(
      `⚠ 其中 ${withUnusable.length} 镜有候选素材但文件不可用：${names.slice(0, 5).join('、')}${more}，请在「素材库」里换掉或删除这些素材后重铺`,
    );
  }
  return { head, warnings };
}

// ---- the product card's form ----

export interface CardFormState {
  dirty: boolean;
  saving: boolean;
  /** The product changed elsewhere while the form held edits. */
  stale: boolean;
}

export const CARD_FORM_START: CardFormState = { dirty: false, saving: false, stale: false };

// An unchanged flag keeps the state as it is, so the form does not render again.
type CardFormEvent = { type: 'dirty'; on: boolean } | { type: 'stale'; on: boolean };

export const cardFormReducer = withFields(function cardFormReducer(s: CardFormState, e: CardFormEvent): CardFormState {
  switch (e.type) {
    case 'dirty':
      return s.dirty === e.on ? s : { ...s, dirty: e.on };
    case 'stale':
      return s.stale === e.on ? s : { ...s, stale: e.on };
  }
});
