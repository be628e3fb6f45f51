import { useCallback, useEffect, useRef, useState } from 'react';
import { mediaApi } from '../../../api/commands';
import { mediaSrc } from '../../../api/platform';
import { useEvent } from '../../../hooks/useEvent';
import { useLatestRequest } from '../../../hooks/useLatestRequest';
import { asMediaTasks, resultOf, type MediaTask } from './logic';

export interface ShotTasks {
  tasks: MediaTask[];
  latest: MediaTask | undefined;
  /** The latest task's file when it is done, and its playable address. */
  resultPath: string | null;
  src: string | null;
  /** The live phase from progress events, or empty. */
  phase: string;
  setPhase(phase: string): void;
  reload(): void;
}

/**
 * A shot's tasks of one kind ("video" or "tts"), newest first, followed
 * through "media://task-progress": a payload for this shot and kind becomes
 * the live phase; the `ending` phases reload and clear it 1.5 s later.
 */
export function useShotTasks(shotId: number, kind: 'video' | 'tts', ending: readonly string[], refreshKey?: unknown): ShotTasks {
  const latestRequest = useLatestRequest();
  const [tasks, setTasks] = useState<MediaTask[]>([]);
  const [src, setSrc] = useState<{ path: string; url: string | null } | null>(null);
  const [phase, setPhase] = useState('');
  const [reloads, setReloads] = useState(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const reload = useCallback(() => setReloads((n) => n + 1), []);

  useEffect(() => {
    latestRequest(
      mediaApi.listMediaTasksForShot(shotId, kind),
      (list) => setTasks(asMediaTasks(list)),
      () => {},
    );
  }, [shotId, kind, reloads, refreshKey, latestRequest]);

  const latest = tasks[0];
  const resultPath = resultOf(latest);
  useEffect(() => {
    if (!resultPath) return;
    let gone = false;
    void mediaSrc(resultPath).then((url) => !gone && setSrc({ path: resultPath, url }));
    return () => {
      gone = true;
    };
  }, [resultPath]);

  useEvent<{ shotId?: number; kind?: string; phase?: string }>('media://task-progress', (p) => {
    if (!p || p.shotId !== shotId || p.kind !== kind || typeof p.phase !== 'string') return;
    setPhase(p.phase);
    if (ending.includes(p.phase)) {
      reload();
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setPhase(''), 1500);
    }
  });
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  return { tasks, latest, resultPath, src: src && src.path === resultPath ? src.url : null, phase, setPhase, reload };
}

/** Tells a host that counts busy panels every change of `busy`, and idle when the panel goes. */
export function useReportBusy(busy: boolean, onBusy: ((busy: boolean) => void) | undefined): void {
  const told = useRef(false);
  const onBusyRef = useRef(onBusy);
  onBusyRef.current = onBusy;
  useEffect(() => {
    if (told.current === busy) return;
    told.current = busy;
    onBusyRef.current?.(busy);
  }, [busy]);
  useEffect(
    () => () => {
      if (told.current) onBusyRef.current?.(false);
    },
    [],
  );
}
