// The framework updater: check, download, install, restart. The about
// section downloads and installs in one step; the layout's badge downloads
// in the background and installs when the writer chooses to restart.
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

/** Downloads and verifies the found update; `progress` gets (downloaded, total; 0 when unknown). */
export async function downloadUpdate(progress: (downloaded: number, total: number) => void): Promise<void> {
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
  } finally {
    unlisten();
  }
}

/** Installs the downloaded update over the program's file. */
export const installUpdate = () => invoke('updater_install');

/** Downloads, verifies and installs the found update; `progress` as for downloadUpdate. */
export async function downloadAndInstall(progress: (downloaded: number, total: number) => void): Promise<void> {
  await downloadUpdate(progress);
  await installUpdate();
}

export const restartApp = () => invoke('app_restart');
