import { describe, expect, it } from 'vitest';
import { escapeKeptByField, sameFormValues } from './useDiscardGuard';

describe('the discard guard', () => {
  it.each([
    ['blank ways of saying nothing', { a: '', b: undefined, c: null, d: [] }, { a: '  ', e: undefined }, true],
    ['white space at the ends', { title: ' 第1章 ' }, { title: '第1章' }, true],
    ['a typed word', { title: '第1章 雨夜' }, { title: '第1章' }, false],
    ['a new tag', { traits: ['冷峻', '黑发'] }, { traits: ['冷峻'] }, false],
    ['tags in another order', { traits: ['黑发', '冷峻'] }, { traits: ['冷峻', '黑发'] }, false],
    ['a changed number', { word_goal: 10000 }, { word_goal: null }, false],
    ['a changed choice', { role: '主角' }, { role: '配角' }, false],
    ['a field the form added', { name: '', role: '配角', notes: '备注' }, { name: '', role: '配角' }, false],
  ])('%s', (_what, now, before, same) => {
    expect(sameFormValues(now, before)).toBe(same);
  });

  it('keeps an Escape in a tag field, with or without typed text', () => {
    const field = (value: string, inTags: boolean) => ({
      value,
      closest: (sel: string) => (sel === '.ant-select-multiple' && inTags ? {} : null),
    });
    expect(escapeKeptByField({ key: 'Escape', target: field('黑发', true) })).toBe(true);
    expect(escapeKeptByField({ key: 'Escape', target: field('', true) })).toBe(true);
    // A plain input or a one-value select: Escape closes (asking first when changed).
    expect(escapeKeptByField({ key: 'Escape', target: field('第一卷', false) })).toBe(false);
    expect(escapeKeptByField({ key: 'Enter', target: field('黑发', true) })).toBe(false);
    // The close mark and the mask.
    expect(escapeKeptByField({ type: 'click', target: {} })).toBe(false);
    expect(escapeKeptByField(undefined)).toBe(false);
  });
});
