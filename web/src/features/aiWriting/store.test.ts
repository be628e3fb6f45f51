import { describe, expect, it } from 'vitest';
import { applyWorkspaceStream, useAiOutputStore } from './store';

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
});
