import { useEffect, useState } from 'react';
import { storyboardApi } from '../../../api/commands';

const READERS = {
  shot: storyboardApi.readStoryboardImage,
  character: storyboardApi.readCharacterRefImage,
};

/**
 * The stored picture of a shot or of a character as a data URL; null while
 * it is read, when it cannot be, and when `show` is false. Read again when
 * `version` changes.
 */
export function useStoredPicture(of: keyof typeof READERS, id: number, version: unknown, show: boolean): string | null {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    if (!show) return setSrc(null);
    let gone = false;
    READERS[of](id).then(
      (url) => !gone && setSrc(url || null),
      () => !gone && setSrc(null),
    );
    return () => {
      gone = true;
    };
  }, [of, id, version, show]);
  return show ? src : null;
}
