// The topic page's command sequences: asking for proposals (a batch in the
// background slot, or one card's replacement), stopping them, and turning
// one into a new work that the outline page takes over.
import { aiApi, cancelAiRequest, projectApi, providerApi, stoppable } from '../../api/commands';
import { errorText, handleProviderNotConfigured, isCancelled, type Navigate } from '../../api/errors';
import type { TopicRequest } from '../../api/records';
import type { TopicSuggestion } from '../../api/types';
import { feedback, type Feedback } from '../../lib/feedback';
import type { SetFields } from '../../lib/fields';
import type { JobResult } from '../../store/jobSlot';
import { useCurrentWorkStore } from '../../store/currentWork';
import { useJobSlotStore } from '../../store/jobSlot';
import { useProviderStore } from '../../store/provider';
import { useWizardStore } from '../../store/wizard';
import { UNTITLED_REPLACEMENT, batchNotice, keptTopics, topicErrorText, type TopicPage, type TopicPageEvent } from './logic';
import { useTopicsStore } from './store';

export const TOPIC_SLOT = 'topic:suggest';

type Dispatch = (e: TopicPageEvent | SetFields<TopicPage>) => void;

/** Shows a failure: the provider dialog when none is set up, else the page's text; a stop says nothing. */
export function showTopicError(e: unknown, navigate: Navigate, fb: Feedback = feedback()): void {
  if (isCancelled(e)) return;
  if (!handleProviderNotConfigured(e, navigate, fb)) fb.message.error(topicErrorText(errorText(e)));
}

/** The providers read anew, so that one set up meanwhile counts. */
export function refreshProviders(): void {
  providerApi
    .listProviders()
    .then((p) => useProviderStore.getState().setProviders(p ?? []))
    .catch(() => {});
}

// The request of the batch in the slot, which "停止" cancels.
let batchRequest: string | null = null;

/** A full batch in the background slot; a second start while one runs is ignored. */
export function startBatch(request: TopicRequest): void {
  if (useJobSlotStore.getState().running[TOPIC_SLOT]) return;
  void useJobSlotStore.getState().run(TOPIC_SLOT, () => {
    const call = stoppable((id) => aiApi.aiSuggestTopics(request, id));
    batchRequest = call.requestId;
    return call.result;
  });
}

/** "停止" while the batch runs: its transfer is dropped and its result is a cancel. */
export function stopBatch(): void {
  if (batchRequest && useJobSlotStore.getState().running[TOPIC_SLOT]) cancelAiRequest(batchRequest);
}

/** Takes the batch's result, also one that came while the page was away. */
export function takeBatch(result: JobResult, navigate: Navigate, fb: Feedback = feedback()): void {
  useJobSlotStore.getState().clear(TOPIC_SLOT);
  if (!result.ok) return showTopicError(result.error, navigate, fb);
  const list = Array.isArray(result.value) ? (result.value as TopicSuggestion[]) : [];
  const { kept, skipped } = keptTopics(list);
  useTopicsStore.getState().setTopics(kept);
  const notice = batchNotice(kept.length, skipped);
  if (notice) fb.message[notice.level](notice.text);
}

/**
 * One proposal in place of a card's; a second press on the spinning card
 * stops it. A proposal without a title is not put in and the page says so.
 */
export async function replaceTopic(
  page: TopicPage,
  index: number,
  request: TopicRequest,
  dispatch: Dispatch,
  shown: () => boolean,
  navigate: Navigate,
  fb: Feedback = feedback(),
): Promise<void> {
  if (page.replacing) {
    if (page.replacing.index === index) cancelAiRequest(page.replacing.requestId);
    return;
  }
  const call = stoppable((id) => aiApi.aiSuggestTopics({ ...request, count: 1 }, id));
  dispatch({ type: 'set', fields: { replacing: { index, requestId: call.requestId } } });
  try {
    const one = (await call.result)?.[0] ?? null;
    if (!shown() || !one) return;
    if ((one.title ?? '').trim() === '') return void fb.message.warning(UNTITLED_REPLACEMENT);
    const list = [...useTopicsStore.getState().topics];
    if (index < list.length) list[index] = one;
    useTopicsStore.getState().setTopics(list);
  } catch (e) {
    if (shown()) showTopicError(e, navigate, fb);
  } finally {
    dispatch({ type: 'replaced', requestId: call.requestId });
  }
}

/** Creates the work, makes it current and hands premise and preferences to the outline page. */
export async function adoptTopic(topic: TopicSuggestion, titleField: string, contentType: string, length: string): Promise<string> {
  const title = titleField.trim() || topic.title;
  const id = await projectApi.createProject({ title, genre: topic.genre, summary: topic.logline, status: '草稿', content_type: contentType });
  const project = await projectApi.getProject(id);
  useCurrentWorkStore.getState().setCurrentProject(project);
  const w = useWizardStore.getState();
  w.setPendingPremise(topic.logline);
  w.setPendingTopicPrefs({ genre: topic.genre, length });
  return title;
}

/** "建作品并去大纲": the new work, then the outline page; a failure keeps the dialog. */
export async function adoptChosen(page: TopicPage, dispatch: Dispatch, navigate: Navigate, fb: Feedback = feedback()): Promise<void> {
  if (!page.adopting || page.busy) return;
  dispatch({ type: 'set', fields: { busy: true } });
  try {
    const made = await adoptTopic(page.adopting, page.title, page.contentType, page.form.length);
    fb.message.success(`已创建作品「${made}」，接着生成大纲吧`);
    dispatch({ type: 'adopt', topic: null });
    navigate('/outline');
  } catch (e) {
    showTopicError(e, navigate, fb);
  } finally {
    dispatch({ type: 'set', fields: { busy: false } });
  }
}
