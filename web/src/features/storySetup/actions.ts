// The story setup page's command sequences: drafting the story bible from the
// outline, regenerating single entries, and the final step that stores the
// draft and the chapter skeletons.
import { aiApi, bibleApi, chapterApi } from '../../api/commands';
import { errorText, handleProviderNotConfigured, type Navigate } from '../../api/errors';
import type { CharacterSeed, TimelineSeed, WorldSeed } from '../../api/types';
import { feedback, type Feedback } from '../../lib/feedback';
import { useChapterStore } from '../../store/chapter';
import { useJobSlotStore } from '../../store/jobSlot';
import { characterOf, settingRequest, type Draft, type Pending } from './logic';

export const SETUP_SLOT = 'setup:suggest';

export function showSetupError(e: unknown, navigate: Navigate, fb: Feedback = feedback()): void {
  if (!handleProviderNotConfigured(e, navigate, fb)) fb.message.error(errorText(e));
}

/** The whole draft in the background slot; a second start while one runs is ignored. */
export function startDraft(projectId: number, pending: Pending): void {
  void useJobSlotStore.getState().run(SETUP_SLOT, () => aiApi.aiSuggestSettings(settingRequest(projectId, pending)));
}

const orNull = (s: string) => (s.trim() === '' ? null : s);

/** A character's card anew; it keeps its name. */
export async function regenerateCharacter(projectId: number, c: CharacterSeed): Promise<CharacterSeed> {
  const card = await aiApi.aiGenerateCharacter({ project_id: projectId, name: c.name, hint: orNull(c.one_liner) });
  return characterOf(card, c.name);
}

export async function regenerateWorld(projectId: number, w: WorldSeed): Promise<WorldSeed> {
  const e = await aiApi.aiGenerateWorldbuilding({ project_id: projectId, term: w.term, hint: orNull(w.description) });
  return { category: e?.category ?? '', term: e?.term ?? '', description: e?.description ?? '' };
}

export async function regenerateTimeline(projectId: number, t: TimelineSeed): Promise<TimelineSeed> {
  const e = await aiApi.aiGenerateTimelineEvent({ project_id: projectId, label: orNull(t.time_label), hint: orNull(t.event) });
  return { time_label: e?.time_label ?? '', event: e?.event ?? '' };
}

/**
 * Stores the draft (when given) and makes the chapters of the outline; true
 * when both are done. Entries stored before a failed chapter step stay.
 */
export async function finishSetup(projectId: number, draft: Draft | null, outline: string, fb: Feedback = feedback()): Promise<boolean> {
  try {
    if (draft) {
      const r = await bibleApi.createBibleFromDraft(projectId, draft);
      fb.message.success(`已存入设定集：角色 ${r.characters} · 世界观 ${r.worldbuilding} · 时间线 ${r.timeline}`);
    }
    const n = await chapterApi.createChaptersFromOutline(projectId, outline);
    useChapterStore.getState().clear();
    fb.message.success(`已生成 ${n} 个章节骨架`);
    return true;
  } catch (e) {
    fb.message.error(errorText(e));
    return false;
  }
}
