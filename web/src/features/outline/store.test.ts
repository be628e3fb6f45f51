import { describe, expect, it } from 'vitest';
import { applyOutlineStream, useOutlineOutputStore } from './store';

describe('the outline output slot', () => {
  it('the outline slot ignores the text of its done event', () => {
    useOutlineOutputStore.getState().startOutline();
    applyOutlineStream({ kind: 'delta', text: '第一卷' });
    applyOutlineStream({ kind: 'done', text: '别的' });
    applyOutlineStream({ kind: 'delta', text: '多余' });
    expect(useOutlineOutputStore.getState().outline).toEqual({ generating: false, output: '第一卷', error: null });
  });

  it('a stream that breaks off keeps its text and the first failure named; a new run forgets it', () => {
    const s = useOutlineOutputStore.getState();
    s.startOutline();
    applyOutlineStream({ kind: 'delta', text: '# 第一卷\n1. 夜袭' });
    applyOutlineStream({ kind: 'error', text: '网络错误' });
    s.failOutline('AI 服务错误');
    expect(useOutlineOutputStore.getState().outline).toEqual({ generating: false, output: '# 第一卷\n1. 夜袭', error: '网络错误' });
    s.startOutline();
    expect(useOutlineOutputStore.getState().outline.error).toBeNull();
  });
});
