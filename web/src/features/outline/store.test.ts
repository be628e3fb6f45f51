import { describe, expect, it } from 'vitest';
import { applyOutlineStream, useOutlineOutputStore } from './store';

describe('the outline output slot', () => {
  it('the outline slot ignores the text of its done event', () => {
    useOutlineOutputStore.getState().startOutline();
    applyOutlineStream({ kind: 'delta', text: '第一卷' });
    applyOutlineStream({ kind: 'done', text: '别的' });
    applyOutlineStream({ kind: 'delta', text: '多余' });
    expect(useOutlineOutputStore.getState().outline).toEqual({ generating: false, output: '第一卷' });
  });
});
