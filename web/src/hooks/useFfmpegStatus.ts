import { useEffect, useState } from 'react';
import { mediaApi } from '../api/commands';
import { errorText } from '../api/errors';
import type { FfmpegProgress, FfmpegStatus } from '../api/types';
import { useEvent } from './useEvent';

/** Whether ffmpeg is there, and its install with the progress it reports. */
export function useFfmpegStatus() {
  const [status, setStatus] = useState<FfmpegStatus | null>(null);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState('');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let gone = false;
    mediaApi.ffmpegStatus().then(
      (s) => !gone && setStatus(s),
      () => {},
    );
    return () => {
      gone = true;
    };
  }, []);

  useEvent<FfmpegProgress>('ffmpeg://download-progress', (p) => {
    if (installing) setProgress(typeof p?.message === 'string' && p.message.trim() ? p.message : '处理 ffmpeg…');
  });

  const install = async () => {
    setInstalling(true);
    setError(null);
    setProgress('处理 ffmpeg…');
    try {
      await mediaApi.ensureFfmpeg();
      setStatus(await mediaApi.ffmpegStatus());
    } catch (e) {
      setError(errorText(e));
    } finally {
      setInstalling(false);
    }
  };
  return { status, installing, progress, error, install };
}
