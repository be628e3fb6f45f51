// The cover dialog's calls and their messages.
import { mediaApi } from '../../../api/commands';
import { errorText, reportFailure, shownValue } from '../../../api/errors';
import { platform } from '../../../api/platform';
import type { CoverOptions, CoverResult } from '../../../api/types';
import { feedback } from '../../../lib/feedback';

const IMAGE_FILTER = [{ name: '图片', extensions: ['png', 'jpg', 'jpeg', 'webp'] }];

export const coverOptions = (projectId: number, chapterId: number): Promise<{ options: CoverOptions } | { error: string }> =>
  mediaApi.getFilmCoverOptions(projectId, chapterId).then(
    (options) => ({ options }),
    (e) => ({ error: errorText(e) }),
  );

export type CoverRequest = Parameters<typeof mediaApi.generateFilmCover>[0];

/** The cover's preview; null after a failure (shown). A notice of the build is shown beside it. */
export const makeCover = (request: CoverRequest): Promise<CoverResult | null> => shownValue(() => mediaApi.generateFilmCover(request));

/** A picture of the writer's for the cover; null when none was picked or the dialog failed (shown). */
export const pickCoverImage = (): Promise<string | null> =>
  shownValue(async () => (await platform.openOne({ title: '选择封面图片', filters: IMAGE_FILTER, multiple: false })) ?? null);

export async function saveCover(projectId: number, relPath: string): Promise<void> {
  await reportFailure(
    feedback().message,
    async () => {
      const dest = await platform.saveDialog({ defaultPath: '封面.png', filters: [{ name: 'PNG', extensions: ['png'] }] });
      if (!dest) return;
      await mediaApi.exportFilmCover(projectId, relPath, dest);
      feedback().message.success('封面已导出');
    },
    () => {},
  );
}
