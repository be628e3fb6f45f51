import { describe, expect, it } from 'vitest';
import { costText, durationText, groupedNumber, relativeTime, wordsText } from './format';

describe('wordsText', () => {
  it.each([
    [0, '0 字'],
    [9999, '9999 字'],
    [10000, '1.0 万字'],
    [12345, '1.2 万字'],
    [1234567, '123.5 万字'],
  ])('%d → %s', (n, s) => expect(wordsText(n)).toBe(s));
});

describe('groupedNumber', () => {
  it('writes whole numbers as zh-CN does', () => {
    for (const n of [0, 7, 999, 1000, 3010, 100020, 1234567, -4200, 2.6]) expect(groupedNumber(n)).toBe(n.toLocaleString('zh-CN', { maximumFractionDigits: 0 }));
  });
});

describe('relativeTime', () => {
  const now = new Date(2026, 4, 20, 12, 0, 0);
  const ago = (ms: number) => {
    const d = new Date(now.getTime() - ms);
    const z = (x: number) => String(x).padStart(2, '0');
    return `${d.getFullYear()}-${z(d.getMonth() + 1)}-${z(d.getDate())} ${z(d.getHours())}:${z(d.getMinutes())}:${z(d.getSeconds())}`;
  };
  const MIN = 60_000;
  const HOUR = 60 * MIN;
  const DAY = 24 * HOUR;
  it.each([
    ['59 seconds', 59_000, '刚刚'],
    ['in the future', -5 * MIN, '刚刚'],
    ['one minute', MIN, '1 分钟前'],
    ['59.9 minutes', 59 * MIN + 59_000, '59 分钟前'],
    ['90 minutes', 90 * MIN, '1 小时前'],
    ['23.9 hours', 23 * HOUR + 59 * MIN, '23 小时前'],
    ['40 hours', 40 * HOUR, '昨天'],
    ['2 days', 2 * DAY, '2 天前'],
    ['29 days', 29 * DAY, '29 天前'],
    ['45 days', 45 * DAY, ago(45 * DAY).slice(0, 10)],
  ])('%s', (_, ms, text) => expect(relativeTime(ago(ms), now)).toBe(text));

  it.each(['', '昨天下午', '2026-13-01 00:00:00', '2026-02-30 10:00:00'])('%j is shown unchanged', (s) => {
    expect(relativeTime(s, now)).toBe(s);
  });
});

describe('costText', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    [0, '≈ ¥0'],
    [12.345, '≈ ¥12.35'],
    [1, '≈ ¥1.00'],
    [0.5, '≈ ¥0.5000'],
    [0.01, '≈ ¥0.0100'],
    [0.0012345, '≈ ¥0.0012'],
    [0.009999, '≈ ¥0.010'],
    [0.00000012345, '≈ ¥0.00000012'],
    [1e-7, '≈ ¥0.00000010'],
    [3e-12, '≈ ¥0.0000000000030'],
  ])('%s → %s', (v, s) => expect(costText(v)).toBe(s));
});

describe('durationText', () => {
  it.each([
    [2.5, '2.5s'],
    [3, '3s'],
    [59.94, '59.9s'],
    [59.96, '1分0秒'],
    [61.2, '1分1秒'],
    [119.6, '2分0秒'],
    [125.4, '2分5秒'],
  ])('%s → %s', (v, s) => expect(durationText(v)).toBe(s));
});
