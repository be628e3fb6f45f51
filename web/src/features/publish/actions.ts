// The publish guide's one call: whether the chapter the storyboard opens on
// has shots, since its export menu stays greyed without them.
import { storyboardApi } from '../../api/commands';
import { useChapterStore } from '../../store/chapter';

/** Whether the open chapter (else the first) surely has no shot; false when there is none or it cannot be read. */
export async function openChapterWithoutShots(): Promise<boolean> {
  const { currentChapterId, chapters } = useChapterStore.getState();
  const id = currentChapterId ?? chapters[0]?.id ?? null;
  if (id === null) return false;
  return storyboardApi.listStoryboardShots(id).then(
    (shots) => Array.isArray(shots) && shots.length === 0,
    () => false,
  );
}
