// The application-wide candidate run: start, stop, stop someone else's run,
// and adopting one candidate. The run outlives the dialog that started it.
import { aiApi } from '../../api/commands';
import { errorText } from '../../api/errors';
import { listen } from '../../api/invoke';
import { feedback, type Feedback } from '../../lib/feedback';
import {
  INITIAL_CANDIDATES,
  inProgress,
  useCandidatesStore,
  type Candidate,
  type CandidatesProgress,
} from './store';
import {
  CANDIDATES_EVENT,
  adoptedToast,
  candidatesRequest,
  failureFields,
  readResult,
  stopNotSentText,
} from './logic';

// Names the current run, so that late answers of an older one change nothing.
let runNo = 0;

export interface StartOptions {
  projectId: number;
  chapterId: number;
  chapterTitle: string;
  count: number;
  instruction: string;
  /** True when it took the error itself (the provider dialog). */
  onError?: (error: unknown) => boolean;
}

const store = () => useCandidatesStore.getState();

/** False, and nothing happens, while a run is going. */
export async function startCandidates(o: StartOptions): Promise<boolean> {
  if (inProgress(store().status)) return false;
  const run = ++runNo;
  store().set({
    ...INITIAL_CANDIDATES,
    status: 'running',
    projectId: o.projectId,
    chapterId: o.chapterId,
    chapterTitle: o.chapterTitle,
    count: o.count,
  });
  let stopResent = false;
  const unlisten = await listen<CandidatesProgress>(CANDIDATES_EVENT, (p) => {
    const s = store();
    if (run !== runNo || !inProgress(s.status)) return;
    s.set({ progress: p });
    // The back end clears the stop flag when a run claims its slot; a stop that
    // overtook the start would be lost, so it is said once more.
    if (s.status === 'stopping' && !stopResent) {
      stopResent = true;
      aiApi.cancelChapterCandidates().catch(() => {});
    }
  }).catch(() => null);
  try {
    if (store().status === 'stopping') {
      // Stopped before the request left: nothing was written or counted.
      store().set({ status: 'finished', result: readResult({ cancelled: true }, o.count) });
      return true;
    }
    const raw = await aiApi.aiGenerateChapterCandidates(
      candidatesRequest(o.projectId, o.chapterId, o.count, o.instruction),
    );
    if (run === runNo) store().set({ status: 'finished', result: readResult(raw, o.count) });
  } catch (e) {
    if (run === runNo) store().set({ status: 'error', ...failureFields(e, () => o.onError?.(e) ?? false) });
  } finally {
    unlisten?.();
  }
  return true;
}

/** Only a running run can be stopped; the command then answers with what was finished. */
export function stopCandidates(): void {
  if (store().status !== 'running') return;
  store().set({ status: 'stopping' });
  aiApi.cancelChapterCandidates().catch(() => {});
}

/** After the slot-busy refusal: stops the run this page cannot see. */
export async function stopOtherRun(): Promise<void> {
  const run = runNo;
  try {
    await aiApi.cancelChapterCandidates();
    if (run === runNo) store().set({ slotStopRequested: true });
  } catch (e) {
    if (run === runNo) store().set({ error: stopNotSentText(e) });
  }
}

/** Hands one candidate to the host's adopt callback and reports the outcome. */
export async function adoptCandidate(
  candidate: Candidate,
  adopt: (chapterId: number, content: string) => Promise<unknown>,
  fb: Feedback = feedback(),
): Promise<boolean> {
  const { chapterId } = store();
  if (chapterId === null) return false;
  const run = runNo;
  try {
    const result = await adopt(chapterId, candidate.content);
    if (run === runNo) store().set({ adoptedIndex: candidate.index });
    fb.message.success(adoptedToast(result));
    return true;
  } catch (e) {
    fb.message.error(`没有替换：${errorText(e)}`);
    return false;
  }
}
