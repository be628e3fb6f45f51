import { describe, expect, it } from 'vitest';
import { applyOutlineStream, useOutlineOutputStore } from './store';

describe('the outline output slot', () => {
  it('the outline slot ignores the text of its done event', () => {
    useOutlineOutputStore.getState().startOutline('o1');
    applyOutlineStream({ kind: 'delta', text: '第一卷', requestId: 'o1' });
    applyOutlineStream({ kind: 'done', text: '别的', requestId: 'o1' });
    applyOutlineStream({ kind: 'delta', text: '多余', requestId: 'o1' });
    expect(useOutlineOutputStore.getState().outline).toEqual({ generating: false, output: '第一卷', error: null, requestId: 'o1', received: true });
  });

  it('a stream that breaks off keeps its text and the first failure named; a new run forgets it', () => {
    const s = useOutlineOutputStore.getState();
    s.startOutline('o2');
    applyOutlineStream({ kind: 'delta', text: '# 第一卷\n1. 夜袭', requestId: 'o2' });
    applyOutlineStream({ kind: 'error', text: '网络错误', requestId: 'o2' });
    s.failOutline('o2', 'AI 服务错误');
    expect(useOutlineOutputStore.getState().outline).toMatchObject({ generating: false, output: '# 第一卷\n1. 夜袭', error: '网络错误' });
    s.startOutline('o3');
    expect(useOutlineOutputStore.getState().outline.error).toBeNull();
  });

  it("another run's events (another page's, or one without an id) change nothing", () => {
    const s = useOutlineOutputStore.getState();
    s.startOutline('mine');
    for (const requestId of ['theirs', undefined]) {
      applyOutlineStream({ kind: 'delta', text: '别人的', requestId });
      applyOutlineStream({ kind: 'error', text: '别人的失败', requestId });
      applyOutlineStream({ kind: 'done', text: '', requestId });
    }
    s.failOutline('theirs', '别人的拒绝');
    applyOutlineStream({ kind: 'delta', text: '自己的', requestId: 'mine' });
    expect(useOutlineOutputStore.getState().outline).toMatchObject({ generating: true, output: '自己的', error: null });
  });

  it('a new run keeps the outline before it until its own first piece; a stop keeps it too', () => {
    const s = useOutlineOutputStore.getState();
    s.startOutline('a');
    applyOutlineStream({ kind: 'delta', text: '# 旧卷\n1. 旧章', requestId: 'a' });
    applyOutlineStream({ kind: 'done', text: '', requestId: 'a' });
    s.startOutline('b');
    expect(useOutlineOutputStore.getState().outline).toMatchObject({ generating: true, output: '# 旧卷\n1. 旧章', received: false });
    expect(s.stopOutline()).toBe('b');
    expect(useOutlineOutputStore.getState().outline).toMatchObject({ generating: false, output: '# 旧卷\n1. 旧章', error: '已停止' });
    expect(s.stopOutline()).toBeNull();
    s.startOutline('c');
    applyOutlineStream({ kind: 'delta', text: '# 新卷', requestId: 'c' });
    expect(useOutlineOutputStore.getState().outline).toMatchObject({ output: '# 新卷', received: true });
  });
});
