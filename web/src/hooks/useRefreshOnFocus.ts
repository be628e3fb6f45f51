import { useEffect, useRef } from 'react';
import { throttled } from '../lib/timing';

/**
 * Runs the loader when shown and whenever the window regains focus or the
 * page becomes visible, at most once a second.
 */
export function useRefreshOnFocus(loader: () => unknown): void {
  const ref = useRef(loader);
  ref.current = loader;
  useEffect(() => {
    const run = throttled(() => ref.current());
    run();
    const onFocus = () => run();
    const onVisible = () => {
      if (document.visibilityState === 'visible') run();
    };
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, []);
}
