// The storyboard's one provider choice for its AI split: the toolbar's
// selector sets it, and every place that starts a split (the toolbar, the
// idea box, a regeneration) sends it.
import { pickProvider } from '../../../../api/providers';
import type { ApiProvider } from '../../../../api/types';
import { useChatProviders } from '../../../../hooks/useChatProviders';
import { useBackgroundStoryboardStore } from '../../../../store/storyboardSplit';

/** The chosen provider while it still exists, else the one the selector shows as default. */
export function chosenSplitProvider(providers: readonly ApiProvider[], chosen: number | null): number | null {
  if (chosen !== null && providers.some((p) => p.id === chosen)) return chosen;
  return pickProvider(providers, 'chat')?.id ?? null;
}

export function useSplitProvider(): { providers: ApiProvider[]; chosen: number | null; choose(id: number): void } {
  const providers = useChatProviders();
  const stored = useBackgroundStoryboardStore((s) => s.providerId);
  return {
    providers,
    chosen: chosenSplitProvider(providers, stored),
    choose: (id) => useBackgroundStoryboardStore.getState().setProviderId(id),
  };
}
