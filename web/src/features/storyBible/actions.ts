// The story bible's command sequences with their messages: loading, saving
// and deleting entries, renaming a character across the work, AI drafts and
// the check of written chapters.
import { aiApi, bibleApi, chapterApi, storyboardApi, type SettingDraftInput } from '../../api/commands';
import { errorText } from '../../api/errors';
import type {
  CharacterGenRequest,
  CharacterInput,
  CharacterPromptRequest,
  ExtractRequest,
  SettingGenRequest,
  TimelineInput,
  VoiceDraftRequest,
  WorldbuildingInput,
} from '../../api/records';
import type { Chapter, Character, TimelineEvent, TtsVoice, Worldbuilding } from '../../api/types';
import { features } from '../../lib/features';
import { feedback, type Feedback } from '../../lib/feedback';
import { useChapterStore } from '../../store/chapter';
import { keptFindings, renameMessage, type BibleKind } from './logic';

export interface BibleLists {
  characters: Character[];
  world: Worldbuilding[];
  timeline: TimelineEvent[];
}

export const loadBible = (projectId: number): Promise<BibleLists> =>
  Promise.all([bibleApi.listCharacters(projectId), bibleApi.listWorldbuilding(projectId), bibleApi.listTimeline(projectId)]).then(
    ([c, w, t]) => ({ characters: c ?? [], world: w ?? [], timeline: t ?? [] }),
  );

/** The voice catalogue; empty when it cannot be read. */
export const loadVoices = (): Promise<TtsVoice[]> => aiApi.listTtsVoices().then((v) => v ?? [], () => []);

/** Rewrites the old name everywhere in the work; the workspace reads its chapters afresh. */
export async function renameEverywhere(projectId: number, oldName: string, newName: string, fb: Feedback = feedback()): Promise<boolean> {
  try {
    const r = await bibleApi.syncCharacterRename(projectId, oldName, newName);
    useChapterStore.getState().clear();
    fb.message.success(renameMessage(r));
    return true;
  } catch (e) {
    fb.message.error(errorText(e));
    return false;
  }
}

export async function deleteEntry(kind: BibleKind, id: number, fb: Feedback = feedback()): Promise<boolean> {
  try {
    if (kind === 'character') await bibleApi.deleteCharacter(id);
    else if (kind === 'worldbuilding') await bibleApi.deleteWorldbuilding(id);
    else await bibleApi.deleteTimeline(id);
  } catch (e) {
    fb.message.error(errorText(e));
    return false;
  }
  fb.message.success('已删除');
  return true;
}

/** A character card with the fields kept beside the card (image prompt, voice). */
export async function saveCharacter(
  existing: Character | null,
  input: CharacterInput,
  extra: { imagePrompt: string; voiceId: string; voiceStyle: string },
): Promise<void> {
  let id: number;
  if (existing) {
    await bibleApi.updateCharacter(existing.id, input);
    id = existing.id;
  } else {
    id = await bibleApi.createCharacter(input);
  }
  await storyboardApi.setCharacterImagePrompt(id, extra.imagePrompt.trim());
  await storyboardApi.setCharacterVoice(id, extra.voiceId.trim());
  await storyboardApi.setCharacterVoiceStyle(id, extra.voiceStyle.trim());
}

export const saveWorldbuilding = (id: number | null, input: WorldbuildingInput) =>
  id !== null ? bibleApi.updateWorldbuilding(id, input) : bibleApi.createWorldbuilding(input).then(() => null);

export const saveTimeline = (id: number | null, input: TimelineInput) =>
  id !== null ? bibleApi.updateTimeline(id, input) : bibleApi.createTimeline(input).then(() => null);

/** The work's chapters, for drafting settings from what is written and for the check. */
export const chaptersOf = (projectId: number): Promise<Chapter[]> => chapterApi.listChapters(projectId).then((l) => l ?? []);

/** The review's findings of one chapter that the check of written chapters keeps. */
export const chapterFindings = (projectId: number, chapterId: number) =>
  aiApi.aiReviewChapter({ project_id: projectId, chapter_id: chapterId }).then((items) => keptFindings(items));

/** Appends the draft's entries; true when stored. */
export async function storeDraft(projectId: number, draft: SettingDraftInput, fb: Feedback = feedback()): Promise<boolean> {
  try {
    const r = await bibleApi.createBibleFromDraft(projectId, draft);
    fb.message.success(
      `已追加存入：角色 ${r?.characters ?? 0} · 世界观 ${r?.worldbuilding ?? 0} · 时间线 ${r?.timeline ?? 0}（新增，不覆盖已有）`,
    );
    return true;
  } catch (e) {
    fb.message.error(errorText(e));
    return false;
  }
}

// ---- AI drafting: each answer is shown for review before anything is stored

/** Setting seeds drafted from an idea, or extracted from the written text. */
export const suggestSettings = (request: SettingGenRequest) => aiApi.aiSuggestSettings(request);
export const extractSettings = (request: ExtractRequest) => aiApi.aiExtractSettings(request);

/** A character card for a given name. */
export const draftCharacter = (request: CharacterGenRequest) => aiApi.aiGenerateCharacter(request);

export const draftImagePrompt = (request: CharacterPromptRequest) => aiApi.aiGenerateCharacterPrompt(request);

/** A voice for the drafted card; empty while the voices switch of lib/features is off. */
export const recommendVoice = (request: VoiceDraftRequest) =>
  features.voices ? aiApi.aiRecommendVoiceForDraft(request) : Promise.resolve('');
