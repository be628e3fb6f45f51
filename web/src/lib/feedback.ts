// Messages, notifications and dialogs for code outside components (stores,
// command helpers). The application root installs the UI library's instances
// from `App.useApp()`, so they follow the theme and the Chinese locale.
import type { ReactNode } from 'react';

export interface MessageApi {
  /** `duration` in seconds; the library's default when left out. */
  success(content: ReactNode, duration?: number): unknown;
  error(content: ReactNode, duration?: number): unknown;
  warning(content: ReactNode, duration?: number): unknown;
  info(content: ReactNode, duration?: number): unknown;
  loading(content: ReactNode, duration?: number): () => void;
}

export interface ConfirmOptions {
  title: ReactNode;
  content?: ReactNode;
  okText?: string;
  cancelText?: string;
  okDanger?: boolean;
  /**
   * The content holds a control the writer uses first: no button takes the
   * focus. A button's focus comes a task after the dialog mounts, and on a busy
   * page that is after the writer opened the control, whose dropdown then closed.
   */
  focusContent?: boolean;
  /** In pixels; the library's default when left out. */
  width?: number;
  onOk?: () => unknown;
  onCancel?: () => unknown;
  /** A third way out, before the two buttons; choosing it closes the dialog. */
  extra?: { text: string; onClick: () => unknown };
}

export interface Feedback {
  message: MessageApi;
  confirm(options: ConfirmOptions): void;
}

const quiet: Feedback = {
  message: {
    success: (c) => console.info(c),
    error: (c) => console.error(c),
    warning: (c) => console.warn(c),
    info: (c) => console.info(c),
    loading: (c) => {
      console.info(c);
      return () => {};
    },
  },
  confirm: (o) => console.info(o.title),
};

let active: Feedback = quiet;

/**
 * Asks before a deletion, with a red "删除" and "取消"; `onDeleted` once
 * `remove` resolves true (it went through).
 */
export function confirmDeletion(
  fb: Feedback,
  ask: Pick<ConfirmOptions, 'title' | 'content'>,
  remove: () => Promise<boolean>,
  onDeleted: () => void,
): void {
  fb.confirm({
    ...ask,
    okText: '删除',
    okDanger: true,
    cancelText: '取消',
    onOk: async () => {
      if (await remove()) onDeleted();
    },
  });
}

export function setFeedback(f: Feedback | null): void {
  active = f ?? quiet;
}

export function feedback(): Feedback {
  return active;
}
