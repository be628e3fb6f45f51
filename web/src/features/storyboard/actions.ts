// The shot commands of the storyboard views with their messages. Each
// returns what the view needs to go on and shows the failure itself.
import { bibleApi, materialApi, storyboardApi } from '../../api/commands';
import { platform } from '../../api/platform';
import { showError } from '../../api/errors';
import { feedback, type Feedback } from '../../lib/feedback';
import { checkedTextChanged } from '../../store/checkedText';
import { shotInput, type Shot, type ShotChanges } from './logic';

/** Sends a shot's whole input with the changes on top; false (and the error shown) when it failed. */
export async function saveShot(
  shot: Shot,
  changes: ShotChanges,
  { alwaysVideoPrompt }: { alwaysVideoPrompt: boolean },
  fb: Feedback = feedback(),
): Promise<boolean> {
  try {
    await storyboardApi.updateStoryboardShot(shot.id, shotInput(shot, changes, alwaysVideoPrompt));
  } catch (e) {
    showError(e, fb);
    return false;
  }
  checkedTextChanged();
  return true;
}

/** A new shot at the given place (or where the back end puts it); its id, or null. */
export async function createShot(
  projectId: number,
  chapterId: number,
  place: { order_index: number; shot_no: number } | null,
  fb: Feedback = feedback(),
): Promise<number | null> {
  try {
    return await storyboardApi.createStoryboardShot({ project_id: projectId, chapter_id: chapterId, ...(place ?? {}) });
  } catch (e) {
    showError(e, fb);
    return null;
  }
}

export async function deleteShot(id: number, fb: Feedback = feedback()): Promise<boolean> {
  try {
    await storyboardApi.deleteStoryboardShot(id);
    return true;
  } catch (e) {
    showError(e, fb);
    return false;
  }
}

/** Stores the order already shown; a refusal shows its error and the stored order comes back by `reload`. */
export async function sendOrder(
  chapterId: number,
  shots: readonly Shot[],
  reload: () => unknown,
  fb: Feedback = feedback(),
): Promise<void> {
  try {
    await storyboardApi.reorderStoryboardShots(
      chapterId,
      shots.map((s) => s.id),
    );
  } catch (e) {
    showError(e, fb);
    await reload();
  }
}

/** "导出脚本 …": the chapter's shots as a script file the user places. */
export async function exportScript(chapterId: number, format: string, fb: Feedback = feedback()): Promise<void> {
  try {
    const dest = await platform.saveDialog({
      defaultPath: `分镜脚本.${format}`,
      filters: [{ name: format.toUpperCase(), extensions: [format] }],
    });
    if (!dest) return;
    await storyboardApi.exportStoryboard(chapterId, format, dest);
    fb.message.success('分镜已导出');
  } catch (e) {
    showError(e, fb);
  }
}

/** The work's characters, or none when they cannot be read. */
// Chapters whose picture files were checked since the page loaded, with the
// check's answer: every layout of the chapter waits on the one check, so a
// layout replaced while it runs does not swallow the notice or the reload.
const reconciled = new Map<number, { done: boolean; marked: Promise<number> }>();

/**
 * Marks the chapter's shots whose picture file is missing or broken for
 * redrawing, once per page load, and tells the writer how many. Resolves with
 * that count, or 0 when the check had already answered before this call (the
 * caller's first read then already shows the marks).
 */
export function reconcileChapterOnce(chapterId: number, fb: Feedback = feedback()): Promise<number> {
  const known = reconciled.get(chapterId);
  if (known) return known.done ? Promise.resolve(0) : known.marked;
  const entry = {
    done: false,
    marked: storyboardApi.reconcileChapterImages(chapterId).then(
      (n) => {
        const count = typeof n === 'number' && n > 0 ? n : 0;
        if (count > 0) fb.message.warning(`检测到 ${count} 个分镜的出图文件缺失或损坏，已标为待重出`);
        return count;
      },
      () => 0,
    ),
  };
  void entry.marked.then(() => (entry.done = true));
  reconciled.set(chapterId, entry);
  return entry.marked;
}

export const listCharacters = (projectId: number) => bibleApi.listCharacters(projectId).then((l) => l ?? []);

/** "一键铺满": the chapter's shots filled from the material library; the fill's report. */
export const fillFromLibrary = (chapterId: number) => materialApi.materialFillChapter(chapterId);
