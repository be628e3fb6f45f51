// Preferences in the page's local storage. Storage may be off or full:
// reads then give the default and writes are dropped.

/** What `reach` gives, or `fallback` where the storage throws (off, full or refused). */
function orElse<T>(reach: () => T, fallback: T): T {
  try {
    return reach();
  } catch {
    return fallback;
  }
}

export function readChoice<T extends string>(key: string, allowed: readonly T[], fallback: T): T {
  const v = orElse(() => globalThis.localStorage?.getItem(key), null);
  return v !== null && v !== undefined && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
}

export function writeValue(key: string, value: string): void {
  orElse(() => globalThis.localStorage?.setItem(key, value), undefined);
}

/** "1" is on, "0" is off; anything else (or nothing) is the default. */
export function readFlag(key: string, fallback: boolean): boolean {
  const v = readChoice(key, ['1', '0'] as const, fallback ? '1' : '0');
  return v === '1';
}

export function writeFlag(key: string, on: boolean): void {
  writeValue(key, on ? '1' : '0');
}

// The tab's session storage: what a reload of the page brings back and a new
// window does not (the open chapter and view). It is brought back only when
// the page was reloaded on the workspace: a work opened from the bookshelf
// starts as it always did.
export const loadedInWorkspace = orElse(() => (globalThis.location?.hash ?? '').startsWith('#/workspace'), false);

export function readSession(key: string): string | null {
  return orElse(() => globalThis.sessionStorage?.getItem(key) ?? null, null);
}

export function writeSession(key: string, value: string): void {
  orElse(() => globalThis.sessionStorage?.setItem(key, value), undefined);
}

/**
 * Store setters that also keep the value: `keep('field', write)` sets the
 * field and hands the value to `write` (a local or session storage write).
 */
export function keeper<S>(set: (partial: Partial<S>) => void) {
  return <K extends keyof S>(field: K, write: (value: S[K]) => void) =>
    (value: S[K]): void => {
      write(value);
      set({ [field]: value } as unknown as Partial<S>);
    };
}
