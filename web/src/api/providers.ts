// Which AI provider the back end would use.
import type { ApiProvider } from './types';

/** Of one kind: the default provider, else the first enabled, else the first. */
export function pickProvider(providers: readonly ApiProvider[], kind: string): ApiProvider | undefined {
  const ofKind = providers.filter((p) => p.kind === kind);
  return ofKind.find((p) => p.is_default) ?? ofKind.find((p) => p.enabled) ?? ofKind[0];
}

/** True when the chat provider the back end would pick has a key and an endpoint. */
export function chatReady(providers: readonly ApiProvider[]): boolean {
  const chat = providers
    .filter((p) => p.kind === 'chat')
    .sort(
      (a, b) =>
        Number(!!b.enabled) - Number(!!a.enabled) || Number(!!b.is_default) - Number(!!a.is_default) || a.id - b.id,
    );
  const first = chat[0];
  return !!first && !!first.has_key && (first.endpoint ?? '').trim() !== '';
}
