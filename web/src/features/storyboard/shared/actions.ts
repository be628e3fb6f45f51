// The one read the shared storyboard pieces make.
import { storyboardApi } from '../../../api/commands';

/** What a chapter's shots carry (pictures, clips, dubbings), unchecked; null when it cannot be read. */
export const artifactSummary = (chapterId: number): Promise<unknown> => storyboardApi.chapterArtifactSummary(chapterId).catch(() => null);
