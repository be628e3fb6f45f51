import { describe, expect, it } from 'vitest';
import { BROKEN_OFF, applyWorkspaceStream, useAiOutputStore } from './store';

describe('the assistant output slot', () => {
  it('the workspace slot follows its stream and drops text after the end', () => {
    const s = useAiOutputStore.getState();
    s.startWorkspace({ mode: 'chapter', action: '续写', chapterId: 4 });
    applyWorkspaceStream({ kind: 'delta', text: '甲' });
    applyWorkspaceStream({ kind: 'delta', text: '乙' });
    applyWorkspaceStream({ kind: 'done', text: '' });
    applyWorkspaceStream({ kind: 'delta', text: '迟到' });
    expect(useAiOutputStore.getState().workspace).toMatchObject({ generating: false, output: '甲乙', mode: 'chapter', chapterId: 4 });

    s.startWorkspace({ mode: 'snippet', action: '润色' });
    applyWorkspaceStream({ kind: 'delta', text: '草' });
    applyWorkspaceStream({ kind: 'done', text: '定稿' });
    expect(useAiOutputStore.getState().workspace.output).toBe('定稿');

    s.startWorkspace({ mode: 'snippet', action: '扩写' });
    applyWorkspaceStream({ kind: 'delta', text: '半' });
    applyWorkspaceStream({ kind: 'error', text: '断了' });
    expect(useAiOutputStore.getState().workspace).toMatchObject({ generating: false, output: '半' });
    s.clearWorkspace();
    expect(useAiOutputStore.getState().workspace.output).toBe('');
  });

  it('a run that breaks off keeps its partial text marked with the first failure named', () => {
    const s = useAiOutputStore.getState();
    s.startWorkspace({ mode: 'chapter', action: '续写', chapterId: 4 });
    applyWorkspaceStream({ kind: 'delta', text: '半章' });
    applyWorkspaceStream({ kind: 'error', text: '网络错误: 连接中断' });
    // The command's rejection reports the same failure a moment later.
    s.failWorkspace('AI 服务错误');
    applyWorkspaceStream({ kind: 'delta', text: '迟到' });
    expect(useAiOutputStore.getState().workspace).toMatchObject({ generating: false, output: '半章', error: '网络错误: 连接中断' });

    // A failure that names nothing still counts as one; a new run forgets it.
    s.startWorkspace({ mode: 'snippet', action: '续写', chapterId: 4 });
    s.failWorkspace('  ');
    expect(useAiOutputStore.getState().workspace.error).toBe(BROKEN_OFF);
    s.startWorkspace({ mode: 'snippet', action: '续写', chapterId: 4 });
    expect(useAiOutputStore.getState().workspace.error).toBeNull();
    applyWorkspaceStream({ kind: 'done', text: '整段' });
    s.failWorkspace('迟到的失败');
    expect(useAiOutputStore.getState().workspace).toMatchObject({ output: '整段', error: null });
  });
});
