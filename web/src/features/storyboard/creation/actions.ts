// Starting an AI split from the toolbar or the idea box, and the import
// dialog's reads and save.
import { createElement } from 'react';
import { chapterApi, storyboardApi } from '../../../api/commands';
import { errorText, shown } from '../../../api/errors';
import { platform } from '../../../api/platform';
import type { ImportParseRequest } from '../../../api/records';
import type { ShotDraft } from '../../../api/types';
import { feedback } from '../../../lib/feedback';
import { useChapterStore } from '../../../store/chapter';
import { readStoredDuration, useBackgroundStoryboardStore } from '../../../store/storyboardSplit';
import { confirmReplaceShots } from '../shared/replaceConfirm';
import { DurationSelect } from './components/DurationSelect';
import { asPreview, FILE_EXTENSIONS, type ImportPreview } from './logic';

/**
 * Splits the chapter anew. Without shots it starts at once with the stored
 * length; otherwise it asks first, offering the length to use.
 */
export async function regenerateStoryboard(
  workId: number,
  chapterId: number,
  providerId: number | null | undefined,
  shotCount: number,
): Promise<void> {
  const start = useBackgroundStoryboardStore.getState().start;
  if (shotCount <= 0) {
    await start({ providerId, projectId: workId, chapterId });
    return;
  }
  const stored = await readStoredDuration(chapterId);
  let secs = stored;
  const extra = createElement(
    'div',
    { style: { display: 'flex', alignItems: 'center', gap: 8 } },
    createElement('span', null, '时长'),
    createElement(DurationSelect, { initial: stored, onChange: (v: number) => (secs = v) }),
  );
  await confirmReplaceShots({
    chapterId,
    fallbackCount: shotCount,
    title: '重新生成分镜',
    okText: '替换生成',
    extra,
    onOk: () => {
      void start({ providerId, projectId: workId, chapterId, durationSecs: secs });
    },
  });
}

/**
 * The idea box's "AI 生成分镜": keeps the idea as the chapter's text, then
 * splits it with the chosen length (0 is stored too and means automatic).
 */
export async function generateFromIdea(o: {
  workId: number;
  chapterId: number;
  providerId?: number | null;
  text: string;
  durationSecs: number;
}): Promise<void> {
  const fb = feedback();
  const text = o.text.trim();
  if (!text) {
    fb.message.warning('先写一句想做什么，或贴一段脚本');
    return;
  }
  try {
    const words = await chapterApi.saveChapterContent(o.chapterId, text);
    useChapterStore.getState().patchChapter(o.chapterId, { content: text, word_count: typeof words === 'number' ? words : text.length });
  } catch (e) {
    fb.message.error(errorText(e));
    return;
  }
  await useBackgroundStoryboardStore
    .getState()
    .start({ providerId: o.providerId, projectId: o.workId, chapterId: o.chapterId, durationSecs: o.durationSecs });
}

/** The back end's reading of an import source, every list present. */
export const parseImport = (request: ImportParseRequest): Promise<ImportPreview> => storyboardApi.parseStoryboardImport(request).then(asPreview);

/** The file the user picks for an import; null when none was picked (or the dialog failed, which is shown). */
export async function chooseImportFile(): Promise<string | null> {
  try {
    const picked = await platform.openDialog({ filters: [{ name: '分镜数据', extensions: [...FILE_EXTENSIONS] }], multiple: false });
    return (Array.isArray(picked) ? picked[0] : picked) ?? null;
  } catch (e) {
    feedback().message.error(errorText(e));
    return null;
  }
}

/** Saves the preview's drafts into the chapter; true when they are in (the failure is shown). */
export async function saveImport(o: { workId: number; chapterId: number; drafts: ShotDraft[]; replace: boolean }): Promise<boolean> {
  const fb = feedback();
  // The answer lists the chapter's shots after the save, appended ones and all.
  if (!(await shown(() => storyboardApi.saveStoryboardFromDraft(o.workId, o.chapterId, o.drafts, o.replace, 'import'), fb))) return false;
  fb.message.success(`已导入 ${o.drafts.length} 个分镜`);
  return true;
}
