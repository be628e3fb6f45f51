// Product field limits, counted in Unicode code points like the back end.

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
