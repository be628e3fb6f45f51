import { useEffect, useState } from 'react';
import type { Character } from '../../../api/types';
import { listCharacters } from '../actions';

/** The work's characters, read once per work (unless `on` is false); a failure leaves none. */
export function useCharacters(projectId: number, on = true): Character[] {
  const [list, setList] = useState<Character[]>([]);
  useEffect(() => {
    if (!on) return;
    let gone = false;
    listCharacters(projectId).then(
      (l) => !gone && setList(l),
      () => {},
    );
    return () => {
      gone = true;
    };
  }, [projectId, on]);
  return list;
}
