import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../api/invoke';
import { deferred, fakeTransport, recordingFeedback } from '../../test/fakeTransport';
import type { SetFields } from '../../lib/fields';
import { runBibleCheck, stopDraft, writeDraft } from './actions';
import { INITIAL_CHECK, checkReducer, draftReducer, initialDraftState, type CheckEvent, type CheckState, type DraftEvent, type DraftState } from './logic';

afterEach(() => setTransport(null));
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('the check of written chapters', () => {
  const chapters = [1, 2, 3].map((id) => ({ id, title: `第${id}章`, word_count: 10 }));

  it('停止 drops the chapter being checked, asks for no further one and says how far it got', async () => {
    const second = deferred();
    const fake = fakeTransport({
      ai_review_chapter: (args) => ((args as { request: { chapter_id: number } }).request.chapter_id === 1 ? [{ level: '冲突', location: '', issue: '眼睛', suggestion: '' }] : second.promise),
      cancel_ai_request: () => null,
    });
    setTransport(fake.transport);
    let s: CheckState = checkReducer(INITIAL_CHECK, { type: 'chapters', chapters });
    const dispatch = (e: CheckEvent) => void (s = checkReducer(s, e));
    const fb = recordingFeedback();
    let finished = false;
    const stop = runBibleCheck(7, chapters, dispatch, () => (finished = true), fb.feedback);
    await settle();
    expect([s.running, s.done, s.results.length]).toEqual([true, 1, 1]);
    const held = fake.calls[1].args as { requestId: string };
    stop();
    expect(fake.calls[2]).toEqual({ cmd: 'cancel_ai_request', args: { requestId: held.requestId } });
    second.reject({ code: 'CANCELLED', message: '已取消' });
    await settle();
    expect(fake.calls.filter((c) => c.cmd === 'ai_review_chapter')).toHaveLength(2);
    expect([s.running, s.finished, finished]).toEqual([false, true, false]);
    expect(fb.messages).toEqual([['info', '已停止体检：已查 1/3 章']]);
  });
});

describe('the draft dialog', () => {
  const project = { id: 3, title: '断剑', genre: '玄幻', summary: '' } as never;

  it('sends the idea under a request id; 停止 cancels it and its late answer is not shown', async () => {
    const answer = deferred();
    const fake = fakeTransport({ ai_suggest_settings: () => answer.promise, cancel_ai_request: () => null });
    setTransport(fake.transport);
    let s: DraftState = initialDraftState('少年与断剑');
    const dispatch = (e: DraftEvent | SetFields<DraftState>) => void (s = draftReducer(s, e));
    const fb = recordingFeedback();
    const run = writeDraft(project, s, ['character'], dispatch, () => {}, fb.feedback);
    const requestId = s.requestId;
    expect(fake.calls[0]).toMatchObject({ cmd: 'ai_suggest_settings', args: { requestId } });
    stopDraft(s, dispatch);
    expect(fake.calls[1]).toEqual({ cmd: 'cancel_ai_request', args: { requestId } });
    answer.resolve({ characters: [{ name: '林夜' }], worldbuilding: [], timeline: [] });
    await run;
    expect([s.requestId, s.draft]).toEqual([null, null]);
    expect(fb.messages).toEqual([]);
  });
});
