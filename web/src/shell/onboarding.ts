// What the start page and the onboarding read and write: whether the
// onboarding was left, and how far a fresh installation has come.
import { configApi, projectApi, providerApi } from '../api/commands';

/** True once the onboarding was left; a failed read counts as not yet. */
export const wasOnboarded = (): Promise<boolean> => configApi.getConfig('onboarded').then((v) => v === 'true', () => false);

/** Marks the onboarding as seen; a failure only shows it again next time. */
export const markOnboarded = (): Promise<void> => configApi.setConfig('onboarded', 'true').then(() => undefined, () => undefined);

/** A provider with a key exists; false when it cannot be read. */
export const hasProviderKey = (): Promise<boolean> => providerApi.listProviders().then((l) => (l ?? []).some((p) => p.has_key), () => false);

/** A work exists; false when it cannot be read. */
export const hasWork = (): Promise<boolean> => projectApi.listProjects().then((l) => (l ?? []).length > 0, () => false);
