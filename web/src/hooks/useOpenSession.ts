import { useState } from 'react';

/**
 * A number that grows each time `open` turns true: as a dialog body's key it
 * gives each opening a fresh body, with nothing of the last one left.
 */
export function useOpenSession(open: boolean): number {
  const [session, setSession] = useState(0);
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setSession((n) => n + 1);
  }
  return session;
}
