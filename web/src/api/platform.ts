// What the page asks of the desktop window and the system. Only the desktop
// web view has a window, native dialogs and an opener; in headless mode these
// are absent, and the shell hides the controls that need them.
import { feedback } from '../lib/feedback';
import { systemApi } from './commands';
import { invoke, listen } from './invoke';
import { channelToken, hasDesktopBridge } from './transport';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

const ignore = () => {};

export const NO_FILE_DIALOG = '浏览器里打不开文件对话框：请在 Scrivane 的桌面窗口里选择文件';

/**
 * A file dialog's answer. Served to a plain browser, the program has no
 * dialog and says so (`{noDialog: true}`): the writer is told, and the caller
 * sees a cancelled dialog.
 */
async function dialog<T>(cmd: string, options: OpenDialogOptions | SaveDialogOptions): Promise<T | null> {
  const answer = await invoke<T | { noDialog: true } | null>(cmd, { options });
  if (answer !== null && typeof answer === 'object' && !Array.isArray(answer) && 'noDialog' in answer) {
    feedback().message.warning(NO_FILE_DIALOG);
    return null;
  }
  return (answer as T | null) ?? null;
}

export const platform = {
  /** True where there is a window to drive (the desktop web view). */
  hasWindow: () => hasDesktopBridge(),
  /** True where native file dialogs exist. */
  hasFileDialogs: () => hasDesktopBridge(),

  minimize: () => invoke('window_minimize').catch(ignore),
  toggleMaximize: () => invoke('window_toggle_maximize').catch(ignore),
  isMaximized: () => invoke<boolean>('window_is_maximized').then((v) => !!v, () => false),
  /** Asks the window to close; the back end answers with "close-requested". */
  close: () => invoke('window_close').catch(ignore),
  hide: () => invoke('window_hide').catch(ignore),
  startDragging: () => invoke('window_start_dragging').catch(ignore),
  exit: (code = 0) => invoke('app_exit', { code }).catch(ignore),
  onResized: (handler: () => void) => listen('window://resized', handler),

  /** The chosen path, the list of paths (multiple), or null when cancelled. */
  openDialog: (options: OpenDialogOptions) => dialog<string | string[]>('dialog_open', options),
  saveDialog: (options: SaveDialogOptions) => dialog<string>('dialog_save', options),
  /** One chosen path (the first of several), or null when cancelled. */
  openOne: async (options: OpenDialogOptions): Promise<string | null> => {
    const picked = await platform.openDialog(options);
    return (Array.isArray(picked) ? picked[0] : picked) ?? null;
  },

  /** The running program's version; null while it cannot be read. */
  getAppVersion: () => systemApi.getSystemInfo().then((i) => (i && typeof i.appVersion === 'string' ? i.appVersion : null), () => null),

  /**
   * Outside addresses belong in the system browser, never in this window.
   * Only the desktop shell has an opener; headless mode opens nothing.
   */
  openUrl: (url: string) => {
    if (hasDesktopBridge()) invoke('open_url', { url }).catch(ignore);
  },
};

export const { openDialog, saveDialog, openUrl, getAppVersion } = platform;

/**
 * The address a media element loads a media path from: the desktop web view's
 * media scheme, or the same checks over the headless channel (a page served
 * over HTTP), where the token rides in the address.
 */
export function mediaAddress(dataDir: string, relPath: string, page: { protocol: string; origin: string }, token: string): string {
  const parts = `${dataDir.replace(/[\\/]+$/, '')}/${relPath}`.split(/[\\/]+/).filter(Boolean);
  const path = parts.map((p) => `/${encodeURIComponent(p)}`).join('');
  if (page.protocol === 'http:' || page.protocol === 'https:') return `${page.origin}/__scrivane/media${path}?token=${encodeURIComponent(token)}`;
  return `scrivane-media://localhost${path}`;
}

let dataDir: Promise<string | null> | null = null;

/** The application data folder, read once; a failed read is tried again next time. */
function appDataDir(): Promise<string | null> {
  dataDir ??= systemApi.getSystemInfo().then(
    (i) => (i && typeof i.data_dir === 'string' && i.data_dir ? i.data_dir : null),
    () => null,
  );
  void dataDir.then((d) => {
    if (d === null) dataDir = null;
  });
  return dataDir;
}

/** The playable address of a media path; null when there is no path or no data folder. */
export async function mediaSrc(relPath: string | null | undefined): Promise<string | null> {
  if (!relPath || !relPath.trim()) return null;
  const dir = await appDataDir();
  if (!dir) return null;
  return mediaAddress(dir, relPath, window.location, channelToken(window));
}

/** Keeps top-level navigation inside the app's own origin. */
export function guardNavigation(doc: Document, win: Window): () => void {
  const onClick = (ev: MouseEvent) => {
    const target = ev.target as Element | null;
    const a = target?.closest?.('a[href]') as HTMLAnchorElement | null;
    if (!a) return;
    let url: URL;
    try {
      url = new URL(a.href, win.location.href);
    } catch {
      ev.preventDefault();
      return;
    }
    const foreign = url.origin !== win.location.origin;
    if (foreign || a.target === '_blank' || ev.ctrlKey || ev.shiftKey || ev.metaKey) {
      ev.preventDefault();
      if (foreign && /^(https?|mailto|tel):$/.test(url.protocol)) platform.openUrl(url.href);
    }
  };
  doc.addEventListener('click', onClick, true);
  doc.addEventListener('auxclick', onClick, true);
  const originalOpen = win.open;
  win.open = ((url?: string | URL) => {
    if (url !== undefined) {
      try {
        const u = new URL(String(url), win.location.href);
        if (u.origin !== win.location.origin) platform.openUrl(u.href);
      } catch {
        /* nothing to open */
      }
    }
    return null;
  }) as typeof win.open;
  return () => {
    doc.removeEventListener('click', onClick, true);
    doc.removeEventListener('auxclick', onClick, true);
    win.open = originalOpen;
  };
}
