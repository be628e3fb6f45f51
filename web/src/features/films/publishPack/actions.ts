// The publish pack's export with its messages.
import { mediaApi } from '../../../api/commands';
import { errorText } from '../../../api/errors';
import { platform } from '../../../api/platform';
import type { PublishPackResult } from '../../../api/types';
import { feedback } from '../../../lib/feedback';
import { runPackExport } from './logic';

/** Asks for a folder and writes the pack into it; the result, or null when none was chosen or it failed (shown). */
export async function exportPublishPack(projectId: number, chapterId: number): Promise<PublishPackResult | null> {
  const outcome = await runPackExport(
    (title) => platform.openDialog({ title, directory: true, multiple: false }),
    (dir) => mediaApi.exportPublishPack(projectId, chapterId, dir),
  );
  if (outcome.kind === 'done') {
    feedback().message.success('发布清单已导出');
    return outcome.result;
  }
  if (outcome.kind === 'failed') feedback().message.error(errorText(outcome.error));
  return null;
}
