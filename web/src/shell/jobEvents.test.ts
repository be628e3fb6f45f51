import { describe, expect, it } from 'vitest';
import { recordingFeedback } from '../test/fakeTransport';
import { useBookGenStore } from '../store/progress';
import { onBookGen, onSummaryGen } from './jobEvents';

const ev = (phase: string, o: Record<string, unknown> = {}) => ({ phase, current: 3, total: 10, title: '风起', ...o });

describe('whole-book events', () => {
  it.each([
    ['ended', ev('ended'), ['success', '全本生成完成：共 3 章']],
    ['ended with an error', ev('ended', { error: '1 章失败' }), ['warning', '全本生成完成：3 章成功，1 章失败（失败章可再次点「一键生成」自动续写）']],
    ['cancelled', ev('cancelled'), ['warning', '已停止全本生成（已完成 3 章）']],
    ['failed names the next chapter', ev('failed', { error: '超时' }), ['error', '第 4 章「风起」生成失败：超时']],
  ])('%s resets the store and reports', (_, payload, message) => {
    const rec = recordingFeedback();
    useBookGenStore.getState().setProgress({ current: 3, total: 10, title: 'x' });
    onBookGen(payload as never, rec.feedback);
    expect(rec.messages).toEqual([message]);
    expect(useBookGenStore.getState().running).toBe(false);
  });

  it('writing sets progress and a failed chapter counts with a warning', () => {
    const rec = recordingFeedback();
    onBookGen(ev('writing') as never, rec.feedback);
    onBookGen(ev('chapter_failed', { error: '断网' }) as never, rec.feedback);
    expect(useBookGenStore.getState()).toMatchObject({ running: true, current: 3, total: 10, title: '风起', failed: 1 });
    expect(rec.messages).toEqual([['warning', '「风起」生成失败已跳过：断网']]);
    useBookGenStore.getState().reset();
  });
});

describe('batch-summary events', () => {
  it.each([
    ['ended', ev('ended'), [['success', '批量摘要完成：共 3 章']]],
    ['ended with an error', ev('ended', { error: '2 章失败' }), [['warning', '批量摘要完成：3 章成功，2 章失败']]],
    ['cancelled', ev('cancelled'), [['warning', '已停止批量摘要（已完成 3 章）']]],
    ['a failed chapter says nothing', ev('chapter_failed'), []],
  ])('%s', (_, payload, messages) => {
    const rec = recordingFeedback();
    onSummaryGen(payload as never, rec.feedback);
    expect(rec.messages).toEqual(messages);
  });
});
