import { useEffect, useRef } from 'react';
import { providerApi } from '../api/commands';
import { chatReady, throttled } from '../lib/providers';
import { listen } from '../api/invoke';
import { useProviderStore } from '../store/provider';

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

/**
 * A component hook: loads the providers when shown; true while the chat
 * provider the back end would pick has a key and an endpoint.
 */
export function chatProviderReady(): boolean {
  const providers = useProviderStore((s) => s.providers);
  useEffect(() => {
    providerApi
      .listProviders()
      .then((p) => useProviderStore.getState().setProviders(p ?? []))
      .catch(() => {});
  }, []);
  return chatReady(providers);
}

/**
 * A component hook: runs the loader when shown and whenever the window
 * regains focus or the page becomes visible, at most once a second.
 */
export function refreshOnFocus(loader: () => unknown): void {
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
