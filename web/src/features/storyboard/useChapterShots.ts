import { useCallback, useEffect, useRef, useState } from 'react';
import { storyboardApi } from '../../api/commands';
import { showError } from '../../api/errors';
import { useEvent } from '../../hooks/useEvent';
import { checkedTextChanged } from '../../store/checkedText';
import { useBackgroundStoryboardStore } from '../../store/storyboardSplit';
import { reconcileChapterOnce } from './actions';
import type { Shot } from './logic';

interface TaskProgress {
  kind?: string;
  phase?: string;
  shotId?: number;
}

export interface ChapterShots {
  shots: Shot[];
  /** True after the first load answered. */
  loaded: boolean;
  setShots(update: Shot[] | ((s: Shot[]) => Shot[])): void;
  /** Reads the shots again; resolves with them, or null when the load failed or was overtaken. */
  reload(): Promise<Shot[] | null>;
}

/**
 * One chapter's shots for a storyboard layout. Read at once, again when a
 * background split of the chapter finishes and when a media task ends
 * (images only, or tasks of every kind); answers that come after the layout
 * is gone, or after a newer load, are dropped. The first time a chapter is
 * shown, shots whose picture file is missing or broken are marked for
 * redrawing by the back end, and the writer is told.
 */
export function useChapterShots(chapterId: number, reloadOnTasks: 'image' | 'any'): ChapterShots {
  const [shots, setShots] = useState<Shot[]>([]);
  const [loaded, setLoaded] = useState(false);
  const seq = useRef(0);
  const alive = useRef(true);

  const reload = useCallback(async (): Promise<Shot[] | null> => {
    const mine = ++seq.current;
    const fresh = () => alive.current && mine === seq.current;
    try {
      const list = ((await storyboardApi.listStoryboardShots(chapterId)) as Shot[] | null) ?? [];
      if (!fresh()) return null;
      setShots(list);
      setLoaded(true);
      checkedTextChanged();
      return list;
    } catch (e) {
      if (fresh()) {
        showError(e);
        setLoaded(true);
      }
      return null;
    }
  }, [chapterId]);

  useEffect(() => {
    alive.current = true;
    void reload();
    return () => {
      alive.current = false;
    };
  }, [reload]);

  useEffect(() => {
    void reconcileChapterOnce(chapterId).then((n) => {
      if (n > 0 && alive.current) void reload();
    });
  }, [chapterId, reload]);

  const completed = useBackgroundStoryboardStore((s) => s.completed);
  useEffect(() => {
    if (completed?.chapterId !== chapterId) return;
    useBackgroundStoryboardStore.getState().clearCompleted();
    void reload();
  }, [completed, chapterId, reload]);

  useEvent<TaskProgress>('media://task-progress', (p) => {
    if (p?.phase !== 'done' && p?.phase !== 'failed') return;
    if (reloadOnTasks === 'image' && p.kind !== 'image') return;
    void reload();
  });

  return { shots, loaded, setShots, reload };
}
