import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { handleProviderNotConfigured } from '../../api/errors';
import { setTransport } from '../../api/invoke';
import type { SetFields } from '../../lib/fields';
import { INITIAL_CANDIDATES, STOPPED, useAiOutputStore, useCandidatesStore, type Candidate } from './store';
import { deferred, fakeTransport, recordingFeedback } from '../../test/fakeTransport';
import { CANDIDATES_EVENT, SLOT_BUSY_TEXT } from './logic';
import { adoptCandidate, closeCheck, repairChapter, runChapter, runCheck, startCandidates, stopCandidates, stopOtherRun, stopRun } from './actions';
import { INITIAL_PANEL, panelReducer, type PanelEvent, type PanelState } from './logic';

const state = () => useCandidatesStore.getState();
const settle = () => new Promise((r) => setTimeout(r, 0));
const start = (over: Partial<Parameters<typeof startCandidates>[0]> = {}) =>
  startCandidates({ projectId: 1, chapterId: 9, chapterTitle: '第一章', count: 2, instruction: '', ...over });

const one: Candidate = { index: 1, angle: '场景切入', content: '候选一', word_count: 3 };
// A back end whose candidates answer waits for `answer`, and that takes a stop.
const heldBackEnd = () => {
  const answer = deferred();
  const fake = fakeTransport({ ai_generate_chapter_candidates: () => answer.promise, cancel_chapter_candidates: () => null });
  return { answer, fake };
};

beforeEach(() => state().set(INITIAL_CANDIDATES));
afterEach(() => setTransport(null));

describe('start', () => {
  it('runs, follows progress while it goes and stops listening at the end', async () => {
    const answer = deferred();
    const fake = fakeTransport({ ai_generate_chapter_candidates: () => answer.promise });
    setTransport(fake.transport);
    state().set({ adoptedIndex: 2, error: 'old' });
    const run = start({ count: 3, instruction: '  口语化 ' });
    expect(state()).toMatchObject({ status: 'running', projectId: 1, chapterId: 9, chapterTitle: '第一章', count: 3, adoptedIndex: null, error: null });
    await settle();
    const requestId = state().requestId;
    expect(requestId).toBeTruthy();
    expect(fake.calls).toEqual([
      { cmd: 'ai_generate_chapter_candidates', args: { request: { project_id: 1, chapter_id: 9, count: 3, instruction: '口语化' }, requestId } },
    ]);
    const payload = { phase: 'writing', current: 0, total: 3, title: '场景切入', error: '', requestId };
    fake.emit(CANDIDATES_EVENT, payload);
    expect(state().progress).toEqual(payload);
    answer.resolve({ requested: 3, candidates: [one], cancelled: false });
    await expect(run).resolves.toBe(true);
    expect(state()).toMatchObject({ status: 'finished', result: { requested: 3, candidates: [one], cancelled: false, failed: null } });
    fake.emit(CANDIDATES_EVENT, { ...payload, phase: 'done' });
    expect(state().progress).toEqual(payload);
  });

  it('a blank requirement is left out', async () => {
    const fake = fakeTransport({ ai_generate_chapter_candidates: () => ({ requested: 2, candidates: [], cancelled: false }) });
    setTransport(fake.transport);
    await start({ instruction: '  ' });
    expect(fake.calls[0].args).toEqual({ request: { project_id: 1, chapter_id: 9, count: 2 }, requestId: state().requestId });
    expect(state().status).toBe('finished');
  });

  it("carries the assistant's chosen provider", async () => {
    const fake = fakeTransport({ ai_generate_chapter_candidates: () => ({ requested: 2, candidates: [], cancelled: false }) });
    setTransport(fake.transport);
    await start({ providerId: 7 });
    expect(fake.calls[0].args).toMatchObject({ request: { provider_id: 7 } });
  });

  it.each(['running', 'stopping'] as const)('is refused while %s', async (status) => {
    const fake = fakeTransport({ ai_generate_chapter_candidates: () => ({}) });
    setTransport(fake.transport);
    state().set({ status, projectId: 5 });
    await expect(start()).resolves.toBe(false);
    expect(fake.calls).toEqual([]);
    expect(state()).toMatchObject({ status, projectId: 5 });
  });

  it('keeps running even when the progress cannot be heard', async () => {
    const fake = fakeTransport({ ai_generate_chapter_candidates: () => ({ requested: 2, candidates: [one], cancelled: false }) });
    fake.transport.listen = () => Promise.reject(new Error('no events'));
    setTransport(fake.transport);
    await start();
    expect(state().status).toBe('finished');
  });
});

describe("another page's run", () => {
  const writing = { phase: 'writing', current: 1, total: 3, title: '卖点直述', error: '' };
  const busy = { code: 'INVALID_INPUT', message: '参数无效: 已有多候选生成在进行中，请等它结束或先停止' };

  it('its progress, with another id or none, is not taken while the start waits, nor after a busy refusal', async () => {
    const { answer, fake } = heldBackEnd();
    setTransport(fake.transport);
    const run = start();
    await settle();
    for (const other of [{ ...writing, requestId: 'another-page' }, writing, null]) fake.emit(CANDIDATES_EVENT, other);
    expect(state()).toMatchObject({ status: 'running', progress: null });
    // A stop pressed meanwhile waits for this page's run to show it holds the slot, and the refusal says it never did.
    stopCandidates();
    answer.reject(busy);
    await run;
    fake.emit(CANDIDATES_EVENT, { ...writing, requestId: 'another-page' });
    expect(state()).toMatchObject({ status: 'error', slotBusy: true, progress: null });
    expect(fake.calls.map((c) => c.cmd)).toEqual(['ai_generate_chapter_candidates']);
  });

  it("its events do not reach a page that started nothing, nor this page's run once it has ended", async () => {
    const fake = fakeTransport({ ai_generate_chapter_candidates: () => ({ requested: 2, candidates: [one], cancelled: false }) });
    setTransport(fake.transport);
    fake.emit(CANDIDATES_EVENT, { ...writing, requestId: 'another-page' });
    expect(state()).toEqual(expect.objectContaining(INITIAL_CANDIDATES));
    await start();
    const requestId = state().requestId;
    fake.emit(CANDIDATES_EVENT, { ...writing, requestId });
    expect(state()).toMatchObject({ status: 'finished', progress: null });
  });
});

describe('failures', () => {
  const busy = { code: 'INVALID_INPUT', message: '参数无效: 已有多候选生成在进行中，请等它结束或先停止' };

  it.each<[string, unknown, boolean, Partial<ReturnType<typeof state>>]>([
    ['slot busy', busy, false, { slotBusy: true, error: SLOT_BUSY_TEXT }],
    ['other invalid input', { code: 'INVALID_INPUT', message: '参数无效: 多候选只对带货作品开放' }, false, { slotBusy: false, error: '多候选只对带货作品开放' }],
    ['busy text under another code', { code: 'UNKNOWN', message: '已有多候选生成在进行中' }, false, { slotBusy: false, error: '已有多候选生成在进行中' }],
    ['provider dialog took it', { code: 'PROVIDER_NOT_CONFIGURED', message: '未配置聊天供应商', kind: 'chat' }, true, { slotBusy: false, error: '尚未配置可用的对话供应商' }],
    ['plain text rejection', '网络断了', false, { slotBusy: false, error: '网络断了' }],
  ])('%s', async (_, rejection, handled, expected) => {
    setTransport(fakeTransport({ ai_generate_chapter_candidates: () => { throw rejection; } }).transport);
    let asked = 0;
    await start({ onError: () => (asked++, handled) });
    expect(state()).toMatchObject({ status: 'error', ...expected });
    // The slot-busy refusal is not the provider dialog's business.
    expect(asked).toBe(expected.slotBusy ? 0 : 1);
  });

  it('a missing chat provider opens the settings dialog', async () => {
    setTransport(fakeTransport({ ai_generate_chapter_candidates: () => { throw { code: 'PROVIDER_NOT_CONFIGURED', message: '未配置', kind: 'chat' }; } }).transport);
    const fb = recordingFeedback();
    const went: unknown[] = [];
    await start({ onError: (e) => handleProviderNotConfigured(e, (to, o) => went.push([to, o]), fb.feedback) });
    expect(fb.confirms.map((c) => c.title)).toEqual(['尚未配置聊天供应商']);
    fb.confirms[0].onOk?.();
    expect(went).toEqual([['/settings', { state: { providerKind: 'chat' } }]]);
    expect(state().error).toBe('尚未配置可用的对话供应商');
  });

  it('stopping that other run: sent, or why it was not', async () => {
    const fake = fakeTransport({ ai_generate_chapter_candidates: () => { throw busy; }, cancel_chapter_candidates: () => null });
    setTransport(fake.transport);
    await start();
    await stopOtherRun();
    expect(state()).toMatchObject({ status: 'error', slotBusy: true, slotStopRequested: true });

    fake.handlers.cancel_chapter_candidates = () => { throw { code: 'INTERNAL', message: '后端忙' }; };
    await start();
    await stopOtherRun();
    expect(state()).toMatchObject({ slotStopRequested: false, error: `${SLOT_BUSY_TEXT}（停止请求没有发出：后端忙）` });
  });
});

describe('stop', () => {
  it('only a running run stops; the answer keeps what was finished', async () => {
    const { answer, fake } = heldBackEnd();
    setTransport(fake.transport);
    stopCandidates();
    expect(fake.calls).toEqual([]);
    const run = start();
    await settle();
    fake.emit(CANDIDATES_EVENT, { phase: 'writing', current: 0, total: 2, title: '场景切入', error: '', requestId: state().requestId });
    stopCandidates();
    stopCandidates();
    expect(state().status).toBe('stopping');
    expect(fake.calls.filter((c) => c.cmd === 'cancel_chapter_candidates')).toHaveLength(1);
    answer.resolve({ requested: 2, candidates: [one], cancelled: true });
    await run;
    expect(state()).toMatchObject({ status: 'finished', result: { cancelled: true, candidates: [one] } });
  });

  it("a stop pressed before the run's first event is sent with that event, once", async () => {
    const { answer, fake } = heldBackEnd();
    setTransport(fake.transport);
    const run = start();
    await settle();
    stopCandidates();
    expect(fake.calls.map((c) => c.cmd)).toEqual(['ai_generate_chapter_candidates']);
    const writing = { phase: 'writing', current: 0, total: 2, title: '场景切入', error: '', requestId: state().requestId };
    fake.emit(CANDIDATES_EVENT, writing);
    fake.emit(CANDIDATES_EVENT, writing);
    expect(fake.calls.filter((c) => c.cmd === 'cancel_chapter_candidates')).toHaveLength(1);
    answer.resolve({ requested: 2, candidates: [], cancelled: true });
    await run;
  });

  it('a stop that cannot wait for events, the progress being unheard, is sent at once', async () => {
    const { answer, fake } = heldBackEnd();
    fake.transport.listen = () => Promise.reject(new Error('no events'));
    setTransport(fake.transport);
    const run = start();
    await settle();
    stopCandidates();
    expect(fake.calls.map((c) => c.cmd)).toEqual(['ai_generate_chapter_candidates', 'cancel_chapter_candidates']);
    answer.resolve({ requested: 2, candidates: [], cancelled: true });
    await run;
  });

  it('a stop before the request left sends nothing and ends cancelled', async () => {
    const fake = fakeTransport({ cancel_chapter_candidates: () => null });
    setTransport(fake.transport);
    const run = start();
    stopCandidates();
    await run;
    expect(fake.calls).toEqual([]);
    expect(state()).toMatchObject({ status: 'finished', result: { cancelled: true, candidates: [], requested: 2 } });
  });
});

describe('adoption', () => {
  it.each([
    [{ version_id: 12, word_count: 3 }, '已替换本章正文；原正文已存为版本（来源「采纳候选前」），可在历史版本里恢复。本章摘要未更新，可手动更新'],
    [{ version_id: null, word_count: 3 }, '已替换本章正文（原正文为空，没有存版本）。本章摘要未更新，可手动更新'],
  ])('answer %j', async (answer, toast) => {
    state().set({ status: 'finished', chapterId: 9 });
    const fb = recordingFeedback();
    const got: unknown[] = [];
    await adoptCandidate(one, async (id, text) => (got.push([id, text]), answer), fb.feedback);
    expect(got).toEqual([[9, '候选一']]);
    expect(fb.messages).toEqual([['success', toast]]);
    expect(state().adoptedIndex).toBe(1);
  });

  it('a refusal is reported and marks nothing', async () => {
    state().set({ status: 'finished', chapterId: 9 });
    const fb = recordingFeedback();
    await adoptCandidate(one, () => Promise.reject(new Error('候选属于另一章，请切回那一章再采纳')), fb.feedback);
    expect(fb.messages).toEqual([['error', '没有替换：候选属于另一章，请切回那一章再采纳']]);
    expect(state().adoptedIndex).toBeNull();
  });
});

describe("the assistant's runs", () => {
  const place = { workTitle: '夜航', chapterTitle: '启程' };
  const cancelled = { code: 'CANCELLED', message: '已取消' };
  const chapterRun = { projectId: 1, chapterId: 9, instruction: '', providerId: null, autoRevise: false, action: '续写' };
  const slot = () => useAiOutputStore.getState().workspace;
  const navigate = () => {};
  beforeEach(() => void useAiOutputStore.getState().stopWorkspace());

  it('each run sends its own id; 停止 cancels that id, and its CANCELLED answer says nothing', async () => {
    const answers = [deferred(), deferred()];
    let n = 0;
    const fake = fakeTransport({ ai_generate_chapter: () => answers[n++].promise, cancel_ai_request: () => null });
    setTransport(fake.transport);
    const fb = recordingFeedback();
    expect(runChapter(chapterRun, navigate, place, fb.feedback)).toBe(true);
    const first = slot().requestId;
    expect(fake.calls[0].args.requestId).toBe(first);
    expect(slot()).toMatchObject({ generating: true, projectId: 1, holder: '《夜航》「启程」的生成整章' });

    stopRun();
    expect(fake.calls[1]).toEqual({ cmd: 'cancel_ai_request', args: { requestId: first } });
    expect(slot()).toMatchObject({ generating: false, error: STOPPED });

    // A new run, then the old one's cancel comes back: the new run goes on.
    expect(runChapter(chapterRun, navigate, place, fb.feedback)).toBe(true);
    const second = slot().requestId;
    expect(second).not.toBe(first);
    expect(fake.calls[2].args.requestId).toBe(second);
    answers[0].reject(cancelled);
    await settle();
    expect(slot()).toMatchObject({ generating: true, requestId: second, error: null });
    expect(fb.messages).toEqual([]);
  });

  it("an older run's failure neither ends the current run nor speaks for it", async () => {
    const answers = [deferred(), deferred()];
    let n = 0;
    setTransport(fakeTransport({ ai_revise_chapter: () => answers[n++].promise, cancel_ai_request: () => null }).transport);
    const fb = recordingFeedback();
    const repair = { projectId: 1, chapterId: 9, conflicts: [{ issue: '瞳色' }] as never, providerId: null, action: '续写' };
    expect(repairChapter(repair, navigate, place, fb.feedback)).toBe(true);
    stopRun();
    expect(repairChapter(repair, navigate, place, fb.feedback)).toBe(true);
    answers[0].reject({ code: 'PROVIDER_CLIENT_ERROR', message: '未授权（HTTP 401）' });
    answers[0].resolve('迟到的修复稿');
    await settle();
    expect(slot()).toMatchObject({ generating: true, error: null, output: '', holder: '《夜航》「启程」的一键修复' });
    expect(fb.messages).toEqual([]);
    answers[1].resolve('修复稿');
    await settle();
    expect(slot()).toMatchObject({ generating: false, output: '修复稿' });
  });
});

describe('the review and the consistency check', () => {
  // The panel's reducer, driven as the component drives it.
  const panel = () => {
    let s: PanelState = INITIAL_PANEL;
    return { get: () => s, dispatch: (e: PanelEvent | SetFields<PanelState>) => void (s = panelReducer(s, e)) };
  };
  const target = { projectId: 1, chapterId: 9, content: '正文', providerId: 4 };
  const finding = { level: '冲突', location: '第一段', issue: '眼睛颜色', suggestion: '改为黑色' };

  it.each([
    ['review', 'ai_review_chapter'],
    ['consistency', 'ai_check_consistency'],
  ] as const)('%s carries the chosen provider and a request id, and takes its findings', async (kind, cmd) => {
    const answer = deferred();
    const fake = fakeTransport({ [cmd]: () => answer.promise });
    setTransport(fake.transport);
    const p = panel();
    runCheck(kind, target, p.dispatch, () => {});
    expect(p.get().findings).toMatchObject({ kind, loading: true });
    const requestId = p.get().findings.requestId;
    expect(fake.calls).toEqual([{ cmd, args: { request: { project_id: 1, chapter_id: 9, provider_id: 4 }, requestId } }]);
    answer.resolve([finding]);
    await settle();
    expect(p.get().findings).toMatchObject({ kind, loading: false, [kind === 'review' ? 'review' : 'conflicts']: [finding] });
  });

  it('closing while it loads cancels its request, says nothing of the cancel and ignores a late answer', async () => {
    const answer = deferred();
    const fake = fakeTransport({ ai_review_chapter: () => answer.promise, cancel_ai_request: () => null });
    setTransport(fake.transport);
    const fb = recordingFeedback();
    const p = panel();
    runCheck('review', target, p.dispatch, () => {}, fb.feedback);
    const requestId = p.get().findings.requestId;
    closeCheck(p.get().findings, p.dispatch);
    expect(fake.calls[1]).toEqual({ cmd: 'cancel_ai_request', args: { requestId } });
    expect(p.get().findings.kind).toBeNull();
    answer.reject({ code: 'CANCELLED', message: '已取消' });
    await settle();
    expect(fb.messages).toEqual([]);
    expect(p.get().findings.kind).toBeNull();
  });

  it('a failure closes the modal and is reported; a refused chapter sends nothing', async () => {
    const fake = fakeTransport({ ai_check_consistency: () => Promise.reject({ code: 'PROVIDER_TIMEOUT', message: '请求超时' }) });
    setTransport(fake.transport);
    const fb = recordingFeedback();
    const p = panel();
    runCheck('consistency', target, p.dispatch, () => {}, fb.feedback);
    await settle();
    expect(p.get().findings.kind).toBeNull();
    expect(fb.messages).toEqual([['error', '请求超时']]);
    runCheck('consistency', { ...target, content: '  ' }, p.dispatch, () => {}, fb.feedback);
    expect(fake.calls).toHaveLength(1);
    expect(fb.messages[1]).toEqual(['warning', '本章还没有正文']);
  });
});
