// The film settings' reads and writes: the fit mode, the subtitle switch and
// style, and the work's art style with its lock.
import { configApi, mediaApi, storyboardApi } from '../../../api/commands';
import { errorText } from '../../../api/errors';
import type { FilmSubtitleOptions } from '../../../api/types';
import { feedback } from '../../../lib/feedback';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { FIT_MODE_KEY, readFitMode, type FitMode } from './logic';

/** Stores a setting; resolves false after a failure (shown). */
async function stored(key: string, value: string): Promise<boolean> {
  try {
    await configApi.setConfig(key, value);
    return true;
  } catch (e) {
    feedback().message.error(errorText(e));
    return false;
  }
}

/** The stored fit mode; unread, the default. */
export const readFit = (): Promise<FitMode> => configApi.getConfig(FIT_MODE_KEY).then(readFitMode, () => 'blur' as const);
export const storeFit = (fit: FitMode) => stored(FIT_MODE_KEY, fit);

/** The work's subtitle options, or why they could not be read. */
export const readSubtitles = (projectId: number): Promise<{ options: FilmSubtitleOptions } | { error: string }> =>
  mediaApi.getFilmSubtitleOptions(projectId).then(
    (options) => ({ options }),
    (e) => ({ error: errorText(e) }),
  );
export const storeSubtitleBurn = (o: FilmSubtitleOptions, on: boolean) => stored(o.burn_key, on ? 'on' : 'off');
export const storeSubtitleStyle = (o: FilmSubtitleOptions, style: string) => stored(o.style_key, style);

/** Whether the work has images already (its style is then locked); false when unread. */
export const workHasImages = (projectId: number) => storyboardApi.projectHasImages(projectId).then((has) => has === true, () => false);

/** Stores the work's art style and gives it to the current work, which the storyboard and the story bible read. */
export async function storeArtStyle(projectId: number, style: string): Promise<boolean> {
  try {
    await storyboardApi.setProjectArtStyle(projectId, style);
  } catch (e) {
    feedback().message.error(errorText(e));
    return false;
  }
  const { currentProject } = useCurrentWorkStore.getState();
  if (currentProject && currentProject.id === projectId && currentProject.art_style !== style)
    useCurrentWorkStore.setState({ currentProject: { ...currentProject, art_style: style } });
  return true;
}
