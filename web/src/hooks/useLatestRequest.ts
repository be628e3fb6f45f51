import { useState } from 'react';

export interface LatestRequest {
  <T>(request: Promise<T>, onValue: (value: T) => void, onError?: (error: unknown) => void): void;
  /** Drops the answers still on their way (what they answer has changed). */
  drop(): void;
}

/**
 * A stale-answer guard: of the requests passed through it, only the newest
 * one's answer (or failure) reaches its callbacks, so a slow earlier answer
 * never replaces a newer one.
 */
export function latestRequests(): LatestRequest {
  let newest = 0;
  const latest = <T>(request: Promise<T>, onValue: (value: T) => void, onError?: (error: unknown) => void) => {
    const mine = ++newest;
    request.then(
      (v) => {
        if (mine === newest) onValue(v);
      },
      (e) => {
        if (mine === newest) onError?.(e);
      },
    );
  };
  latest.drop = () => {
    newest++;
  };
  return latest;
}

/** `latestRequests` for one component; the same function for its whole life. */
export function useLatestRequest(): LatestRequest {
  const [latest] = useState(latestRequests);
  return latest;
}
