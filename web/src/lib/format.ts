// Number and time texts shared by the pages.

/** "{n} 字", or from 10000 on "{x} 万字" with one decimal. */
export function wordsText(n: number): string {
  if (!Number.isFinite(n)) return '0 字';
  if (n < 10000) return `${n} 字`;
  return `${(n / 10000).toFixed(1)} 万字`;
}

/**
 * A whole number with its thousands set apart by commas, as zh-CN writes it
 * ("100,020"). Without Intl: the first number formatted for a locale loads
 * its data, tens of milliseconds in the frame that shows it.
 */
export function groupedNumber(n: number): string {
  const digits = String(Math.round(Math.abs(n)));
  let out = '';
  for (let end = digits.length; end > 0; end -= 3) out = digits.slice(Math.max(0, end - 3), end) + (out ? `,${out}` : '');
  return n < 0 && digits !== '0' ? `-${out}` : out;
}

const STAMP = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?/;

/** Reads a local-time stamp "YYYY-MM-DD HH:MM:SS"; null when it is not one. */
export function parseLocalStamp(text: string): Date | null {
  const m = STAMP.exec(text);
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map((x) => (x === undefined ? 0 : Number(x)));
  const date = new Date(y, mo - 1, d, h, mi, s);
  // Reject rolled-over values such as month 13 or day 32.
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null;
  if (h > 23 || mi > 59 || s > 59) return null;
  return date;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** How long ago a local-time stamp was, in whole units rounded down. */
export function relativeTime(text: string, now: Date = new Date()): string {
  const t = parseLocalStamp(text);
  if (!t) return text;
  const diff = now.getTime() - t.getTime();
  if (diff < MINUTE) return '刚刚';
  if (diff < HOUR) return `${Math.floor(diff / MINUTE)} 分钟前`;
  if (diff < DAY) return `${Math.floor(diff / HOUR)} 小时前`;
  if (diff < 2 * DAY) return '昨天';
  if (diff < 30 * DAY) return `${Math.floor(diff / DAY)} 天前`;
  return text.slice(0, 10);
}

/**
 * A cost estimate in yuan: "—" without a value, else "≈ ¥" and the amount
 * with 2 decimals from 1 on, 4 decimals from 0.01 on, "0" for exactly zero
 * and 2 significant digits below, always in fixed notation.
 */
export function costText(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—';
  return `≈ ¥${costAmount(value)}`;
}

function costAmount(v: number): string {
  if (v >= 1) return v.toFixed(2);
  if (v >= 0.01) return v.toFixed(4);
  if (v === 0) return '0';
  if (v < 0) return v.toFixed(2);
  const rounded = Number(v.toPrecision(2));
  const exponent = Number(rounded.toExponential(1).split('e')[1]);
  return rounded.toFixed(Math.min(100, Math.max(0, 1 - exponent)));
}

/**
 * A duration rounded to 0.1 s: "{t}s" below a minute, else "{m}分{s}秒" with
 * the seconds rounded; 59.6 s of a minute carry into the next minute.
 */
export function durationText(seconds: number): string {
  const t = Math.round(seconds * 10) / 10;
  if (t < 60) return `${t.toFixed(1).replace(/\.0$/, '')}s`;
  const whole = Math.round(t);
  return `${Math.floor(whole / 60)}分${whole % 60}秒`;
}
