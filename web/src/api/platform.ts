// What the page asks of the desktop window and the system. Only the desktop
// web view has a window, native dialogs and an opener; in headless mode these
// are absent, and the shell hides the controls that need them.
import { systemApi } from './commands';
import { invoke, listen } from './invoke';
import { hasDesktopBridge } from './transport';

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
  openDialog: (options: OpenDialogOptions) => invoke<string | string[] | null>('dialog_open', { options }),
  saveDialog: (options: SaveDialogOptions) => invoke<string | null>('dialog_save', { options }),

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
