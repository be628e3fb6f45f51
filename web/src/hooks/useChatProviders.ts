import { useEffect } from 'react';
import { providerApi } from '../api/commands';
import type { ApiProvider } from '../api/types';
import { chatReady } from '../api/providers';
import { useProviderStore } from '../store/provider';

function loadProviders(): void {
  providerApi
    .listProviders()
    .then((p) => useProviderStore.getState().setProviders(p ?? []))
    .catch(() => {});
}

/** The chat providers; loaded when shown while none are known yet. */
export function useChatProviders(): ApiProvider[] {
  const providers = useProviderStore((s) => s.providers);
  useEffect(() => {
    if (useProviderStore.getState().providers.length === 0) loadProviders();
  }, []);
  return providers.filter((p) => p.kind === 'chat');
}

/**
 * True while the chat provider the back end would pick has a key and an
 * endpoint; the providers are read again each time the component is shown.
 */
export function useChatProviderReady(): boolean {
  const providers = useProviderStore((s) => s.providers);
  useEffect(loadProviders, []);
  return chatReady(providers);
}
