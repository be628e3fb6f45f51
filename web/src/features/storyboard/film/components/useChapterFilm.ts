import { useCallback, useEffect, useRef, useState } from 'react';
import { mediaApi } from '../../../../api/commands';
import { mediaSrc } from '../../../../api/platform';
import { useActiveJobsStore } from '../../../../store/activeJobs';
import { filmKey, filmResult, type FilmTask } from '../logic';

export interface ChapterFilm {
  /** The chapter's latest film task, whatever its status. */
  task: FilmTask | null;
  /** The playable address of its film when it is done. */
  src: string | null;
  refresh(): Promise<void>;
  /** Takes a task a build just returned as the latest. */
  take(task: FilmTask): Promise<void>;
}

/** The latest film task of a chapter; reads that fail leave what was shown. */
export function useChapterFilm(chapterId: number): ChapterFilm {
  const [state, setState] = useState<{ task: FilmTask | null; src: string | null }>({ task: null, src: null });
  const seq = useRef(0);
  const take = useCallback(async (task: FilmTask | null) => {
    const n = ++seq.current;
    const path = filmResult(task);
    const src = path ? await mediaSrc(path) : null;
    if (n === seq.current) setState({ task, src });
  }, []);
  const refresh = useCallback(async () => {
    const n = ++seq.current;
    let tasks: FilmTask[];
    try {
      tasks = await mediaApi.listFilmTasks(chapterId);
    } catch {
      return;
    }
    if (n === seq.current) await take(tasks[0] ?? null);
  }, [chapterId, take]);
  useEffect(() => {
    void refresh();
  }, [refresh]);
  // A build that another layout (or the task centre) ran shows up when it ends.
  const building = useActiveJobsStore((s) => filmKey(chapterId) in s.active);
  const wasBuilding = useRef(building);
  useEffect(() => {
    if (wasBuilding.current && !building) void refresh();
    wasBuilding.current = building;
  }, [building, refresh]);
  return { ...state, refresh, take };
}
