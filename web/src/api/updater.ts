// The framework updater as the manual check of the about section uses it:
// check, then download and install in one step, then restart.
import { invoke, listen } from './invoke';

export interface FoundUpdate {
  version: string;
  body: string;
}

/** The newer version, or null when this one is the newest. */
export async function checkUpdate(): Promise<FoundUpdate | null> {
  const found = await invoke<{ version?: string; body?: string } | null>('updater_check');
  if (!found || typeof found.version !== 'string') return null;
  return { version: found.version, body: typeof found.body === 'string' ? found.body : '' };
}

interface DownloadEvent {
  event: 'started' | 'progress' | 'finished';
  contentLength?: number;
  chunkLength?: number;
}

/** Downloads, verifies and installs the found update; `progress` gets (downloaded, total; 0 when unknown). */
export async function downloadAndInstall(progress: (downloaded: number, total: number) => void): Promise<void> {
  let total = 0;
  let downloaded = 0;
  const unlisten = await listen<DownloadEvent>('updater://download-progress', (e) => {
    if (e.event === 'started') {
      total = e.contentLength ?? 0;
      downloaded = 0;
    } else if (e.event === 'progress') {
      downloaded += e.chunkLength ?? 0;
    } else if (e.event === 'finished' && total > 0) {
      downloaded = total;
    }
    progress(downloaded, total);
  }).catch(() => () => {});
  try {
    await invoke('updater_download');
    await invoke('updater_install');
  } finally {
    unlisten();
  }
}

export const restartApp = () => invoke('app_restart');
