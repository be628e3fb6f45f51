// The topic page's command sequences: asking for proposals and turning one
// into a new work that the outline page takes over.
import { aiApi, projectApi } from '../../api/commands';
import { errorText, handleProviderNotConfigured, type Navigate } from '../../api/errors';
import type { TopicRequest } from '../../api/records';
import type { TopicSuggestion } from '../../api/types';
import { feedback, type Feedback } from '../../lib/feedback';
import { useCurrentWorkStore } from '../../store/currentWork';
import { useJobSlotStore } from '../../store/jobSlot';
import { useWizardStore } from '../../store/wizard';
import { topicErrorText } from './logic';

export const TOPIC_SLOT = 'topic:suggest';

/** Shows a failure: the provider dialog when none is set up, else the page's text. */
export function showTopicError(e: unknown, navigate: Navigate, fb: Feedback = feedback()): void {
  if (!handleProviderNotConfigured(e, navigate, fb)) fb.message.error(topicErrorText(errorText(e)));
}

/** A full batch in the background slot; a second start while one runs is ignored. */
export function startBatch(request: TopicRequest): void {
  void useJobSlotStore.getState().run(TOPIC_SLOT, () => aiApi.aiSuggestTopics(request));
}

/** One proposal in place of a card's; null when the answer held none. */
export async function suggestOne(request: TopicRequest): Promise<TopicSuggestion | null> {
  const list = await aiApi.aiSuggestTopics({ ...request, count: 1 });
  return list?.[0] ?? null;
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
