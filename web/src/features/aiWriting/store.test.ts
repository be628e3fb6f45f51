import { describe, expect, it } from 'vitest';
import { BROKEN_OFF, STOPPED, applyWorkspaceStream, useAiOutputStore } from './store';

const ev = (requestId: string | undefined, kind: 'delta' | 'done' | 'error', text: string) => ({ requestId, kind, text });

describe('the assistant output slot', () => {
  it('the workspace slot follows its stream and drops text after the end', () => {
    const s = useAiOutputStore.getState();
    s.startWorkspace({ requestId: 'a', mode: 'chapter', action: '续写', chapterId: 4 });
    applyWorkspaceStream(ev('a', 'delta', '甲'));
    applyWorkspaceStream(ev('a', 'delta', '乙'));
    applyWorkspaceStream(ev('a', 'done', ''));
    applyWorkspaceStream(ev('a', 'delta', '迟到'));
    expect(useAiOutputStore.getState().workspace).toMatchObject({ generating: false, output: '甲乙', mode: 'chapter', chapterId: 4 });

    s.startWorkspace({ requestId: 'b', mode: 'snippet', action: '润色' });
    applyWorkspaceStream(ev('b', 'delta', '草'));
    applyWorkspaceStream(ev('b', 'done', '定稿'));
    expect(useAiOutputStore.getState().workspace.output).toBe('定稿');

    s.startWorkspace({ requestId: 'c', mode: 'snippet', action: '扩写' });
    applyWorkspaceStream(ev('c', 'delta', '半'));
    applyWorkspaceStream(ev('c', 'error', '断了'));
    expect(useAiOutputStore.getState().workspace).toMatchObject({ generating: false, output: '半' });
    s.clearWorkspace();
    expect(useAiOutputStore.getState().workspace.output).toBe('');
  });

  it('a run that breaks off keeps its partial text marked with the first failure named', () => {
    const s = useAiOutputStore.getState();
    s.startWorkspace({ requestId: 'd', mode: 'chapter', action: '续写', chapterId: 4 });
    applyWorkspaceStream(ev('d', 'delta', '半章'));
    applyWorkspaceStream(ev('d', 'error', '网络错误: 连接中断'));
    // The command's rejection reports the same failure a moment later.
    s.failWorkspace('d', 'AI 服务错误');
    applyWorkspaceStream(ev('d', 'delta', '迟到'));
    expect(useAiOutputStore.getState().workspace).toMatchObject({ generating: false, output: '半章', error: '网络错误: 连接中断' });

    // A failure that names nothing still counts as one; a new run forgets it.
    s.startWorkspace({ requestId: 'e', mode: 'snippet', action: '续写', chapterId: 4 });
    s.failWorkspace('e', '  ');
    expect(useAiOutputStore.getState().workspace.error).toBe(BROKEN_OFF);
    s.startWorkspace({ requestId: 'f', mode: 'snippet', action: '续写', chapterId: 4 });
    expect(useAiOutputStore.getState().workspace.error).toBeNull();
    applyWorkspaceStream(ev('f', 'done', '整段'));
    s.failWorkspace('f', '迟到的失败');
    expect(useAiOutputStore.getState().workspace).toMatchObject({ output: '整段', error: null });
  });

  it("another run's events and answers (another page's, an older one's, one without an id) change nothing", () => {
    const s = useAiOutputStore.getState();
    s.startWorkspace({ requestId: 'old', mode: 'snippet', action: '续写', chapterId: 4 });
    s.startWorkspace({ requestId: 'mine', mode: 'chapter', action: '续写', chapterId: 4, holder: '《断剑》「雨夜」的生成整章' });
    for (const other of ['theirs', 'old', undefined]) {
      applyWorkspaceStream(ev(other, 'delta', '别人的'));
      applyWorkspaceStream(ev(other, 'error', '未授权（HTTP 401）'));
      applyWorkspaceStream(ev(other, 'done', '别人的全文'));
      s.failWorkspace(other, '未授权（HTTP 401）');
      s.finishWorkspace(other, '别人的全文');
    }
    applyWorkspaceStream(ev('mine', 'delta', '自己的'));
    expect(useAiOutputStore.getState().workspace).toMatchObject({
      generating: true,
      output: '自己的',
      error: null,
      holder: '《断剑》「雨夜」的生成整章',
    });
  });

  it('a stopped run ends at once with what it had; its late events and answer change nothing', () => {
    const s = useAiOutputStore.getState();
    s.startWorkspace({ requestId: 'g', mode: 'chapter', action: '续写', chapterId: 4 });
    applyWorkspaceStream(ev('g', 'delta', '前半'));
    expect(s.stopWorkspace()).toBe('g');
    expect(useAiOutputStore.getState().workspace).toMatchObject({ generating: false, output: '前半', error: STOPPED });
    applyWorkspaceStream(ev('g', 'delta', '后半'));
    s.failWorkspace('g', '已取消');
    expect(useAiOutputStore.getState().workspace).toMatchObject({ output: '前半', error: STOPPED });
    expect(s.stopWorkspace()).toBeNull();
  });
});
