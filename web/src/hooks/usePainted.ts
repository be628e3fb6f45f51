import { useEffect, useState } from 'react';
import { afterNextPaint } from '../lib/timing';

/** False until the frame of the first render has been painted: for a part that may come a frame after the rest. */
export function usePainted(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => afterNextPaint(() => setPainted(true)), []);
  return painted;
}
