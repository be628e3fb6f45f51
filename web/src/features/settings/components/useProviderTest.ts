// The connection test of a card or dialog: one at a time, stopped by its
// 停止, and ended quietly when the card or dialog goes away, so that no
// request stays open for a result nobody sees.
import { useEffect, useRef, useState } from 'react';
import type { ProviderTest } from '../actions';

export function useProviderTest() {
  const current = useRef<ProviderTest | null>(null);
  const [testing, setTesting] = useState(false);
  useEffect(() => () => current.current?.stop(true), []);

  /** Runs the test `begin` starts (none when it starts none) until it has reported. */
  const start = async (begin: () => ProviderTest | null | Promise<ProviderTest | null>) => {
    if (current.current) return;
    const test = await begin();
    if (!test) return;
    current.current = test;
    setTesting(true);
    await test.done;
    if (current.current !== test) return;
    current.current = null;
    setTesting(false);
  };
  /** 停止 says so; a closed dialog's stop is quiet. */
  const stop = (quiet = false) => current.current?.stop(quiet);
  return { testing, start, stop };
}
