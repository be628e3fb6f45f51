// Preferences in the page's local storage. Storage may be off or full:
// reads then give the default and writes are dropped.

export function readChoice<T extends string>(key: string, allowed: readonly T[], fallback: T): T {
  try {
    const v = globalThis.localStorage?.getItem(key);
    return v !== null && v !== undefined && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
  } catch {
    return fallback;
  }
}

export function writeValue(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    /* dropped */
  }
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
export const loadedInWorkspace = (() => {
  try {
    return (globalThis.location?.hash ?? '').startsWith('#/workspace');
  } catch {
    return false;
  }
})();

export function readSession(key: string): string | null {
  try {
    return globalThis.sessionStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeSession(key: string, value: string): void {
  try {
    globalThis.sessionStorage?.setItem(key, value);
  } catch {
    /* dropped */
  }
}
