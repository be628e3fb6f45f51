import { expect, it } from 'vitest';
import { fieldsReducer, withFields } from './fields';

it("a set changes only the fields it names; a reducer's own events still reach it", () => {
  const s = { title: '旧', volume: '第一卷', busy: false };
  expect(fieldsReducer(s, { type: 'set', fields: { busy: true } })).toEqual({ title: '旧', volume: '第一卷', busy: true });

  const reduce = withFields((st: typeof s, e: { type: 'clear' }) => (e.type === 'clear' ? { ...st, title: '', volume: '' } : st));
  expect(reduce(s, { type: 'set', fields: { title: '新' } })).toEqual({ title: '新', volume: '第一卷', busy: false });
  expect(reduce(s, { type: 'clear' })).toEqual({ title: '', volume: '', busy: false });
});
