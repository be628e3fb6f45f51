import { useCallback, useEffect, useState } from 'react';
import { mediaSrc } from '../../../api/platform';
import { useEvent } from '../../../hooks/useEvent';
import { chapterClips } from './actions';

/**
 * The playable newest clip of each shot of a chapter, read again when the
 * shots change (`version`) and when a clip ends; for the tiles of works whose
 * shots have clips of the writer's rather than drawn pictures.
 */
export function useChapterClips(chapterId: number | null, version: unknown, on: boolean): ReadonlyMap<number, string> {
  const [clips, setClips] = useState<ReadonlyMap<number, string>>(new Map());
  const [reads, setReads] = useState(0);
  const again = useCallback(() => setReads((n) => n + 1), []);
  useEffect(() => {
    if (!on || chapterId === null) return setClips(new Map());
    let gone = false;
    void chapterClips(chapterId).then(async (paths) => {
      const shown = new Map<number, string>();
      for (const [shotId, path] of paths) {
        const src = await mediaSrc(path);
        if (src) shown.set(shotId, src);
      }
      if (!gone) setClips(shown);
    });
    return () => {
      gone = true;
    };
  }, [chapterId, version, on, reads]);
  useEvent<{ kind?: string; phase?: string }>('media://task-progress', (p) => {
    if (on && p?.kind === 'video' && (p.phase === 'done' || p.phase === 'failed')) again();
  });
  return clips;
}
