import { useEffect, useState } from 'react';
import { aiApi, configApi } from '../../../api/commands';
import { features } from '../../../lib/features';
import { asVoices, type Voice } from './logic';

/** The narrator's voice and the voice catalogue, read once per view; failures give none and an empty list. */
export function useVoices(refreshKey?: unknown): { narrator: string | null; voices: Voice[] } {
  const [state, setState] = useState<{ narrator: string | null; voices: Voice[] }>({ narrator: null, voices: [] });
  useEffect(() => {
    if (!features.dubbing) return;
    let gone = false;
    void Promise.all([
      configApi.getConfig('tts_narrator_voice').then(
        (v) => (typeof v === 'string' ? v : null),
        () => null,
      ),
      features.voices
        ? aiApi.listTtsVoices().then(
            (l) => asVoices(l),
            () => [],
          )
        : Promise.resolve([] as Voice[]),
    ]).then(([narrator, voices]) => !gone && setState({ narrator, voices }));
    return () => {
      gone = true;
    };
  }, [refreshKey]);
  return state;
}
