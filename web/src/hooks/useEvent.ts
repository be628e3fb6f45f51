import { useEffect, useRef } from 'react';
import { listen } from '../api/invoke';

/**
 * Listens to a back-end event while the component is shown. A subscription
 * that completes after the component went away is removed at once.
 */
export function useEvent<T = unknown>(event: string, handler: (payload: T) => void): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => {
    let gone = false;
    let unlisten: (() => void) | null = null;
    listen<T>(event, (p) => ref.current(p)).then(
      (u) => {
        if (gone) u();
        else unlisten = u;
      },
      () => {
        /* no progress for this view */
      },
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [event]);
}
