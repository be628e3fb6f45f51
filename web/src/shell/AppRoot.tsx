import { useEffect, useMemo, useState } from 'react';
import { App, Button, ConfigProvider } from 'antd';
import zhCN from 'antd/locale/zh_CN';
// The DOM build's provider: it renders a navigation asked for with flushSync at once.
import { RouterProvider } from 'react-router/dom';
import { listen } from '../api/invoke';
import { guardNavigation } from '../api/platform';
import type { BookGenProgress, StreamEvent } from '../api/types';
import { setFeedback } from '../lib/feedback';
import { useCurrentWorkStore } from '../store/currentWork';
import { useViewStore } from '../store/view';
import type * as AiWritingArea from '../features/aiWriting';
import type * as OutlineArea from '../features/outline';
import { CloseDialog } from './CloseDialog';
import { CrashBoundary } from './CrashBoundary';
import { onBookGen, onSummaryGen } from './jobEvents';
import { resumeRunningJobs } from './resumedJobs';
import { router } from './routes';
import { resolveTheme, themeConfig } from './theme';
import { TooltipLayer } from './TooltipLayer';

function useSystemDark(): boolean {
  const query = useMemo(() => window.matchMedia?.('(prefers-color-scheme: dark)'), []);
  const [dark, setDark] = useState(() => !!query?.matches);
  useEffect(() => {
    if (!query) return;
    const on = (e: MediaQueryListEvent) => setDark(e.matches);
    query.addEventListener('change', on);
    return () => query.removeEventListener('change', on);
  }, [query]);
  return dark;
}

/** Hands the themed message and dialog holders to code outside components. */
function FeedbackBridge() {
  const { message, modal } = App.useApp();
  useEffect(() => {
    setFeedback({
      message: {
        success: (c, duration) => message.success(c, duration),
        error: (c, duration) => message.error(c, duration),
        warning: (c, duration) => message.warning(c, duration),
        info: (c, duration) => message.info(c, duration),
        loading: (c, duration) => message.loading(c, duration),
      },
      confirm: (o) => {
        const extra = o.extra;
        const shown = modal.confirm({
          title: o.title,
          content: o.content,
          okText: o.okText,
          cancelText: o.cancelText,
          okButtonProps: o.okDanger ? { danger: true } : undefined,
          autoFocusButton: o.focusContent ? null : undefined,
          width: o.width,
          onOk: o.onOk,
          onCancel: o.onCancel,
          footer: extra
            ? (_, { OkBtn, CancelBtn }) => (
                <>
                  <Button
                    onClick={() => {
                      shown.destroy();
                      void extra.onClick();
                    }}
                  >
                    {extra.text}
                  </Button>
                  <CancelBtn />
                  <OkBtn />
                </>
              )
            : undefined,
        });
      },
    });
    return () => setFeedback(null);
  }, [message, modal]);
  return null;
}

// The areas that take the AI streams load with their pages; a stream that
// comes first waits for its area. One promise each keeps the events in order.
let aiWriting: Promise<typeof AiWritingArea> | null = null;
let outline: Promise<typeof OutlineArea> | null = null;
const applyWorkspaceStream = (e: StreamEvent) =>
  void (aiWriting ??= import('../features/aiWriting')).then((m) => m.applyWorkspaceStream(e));
const applyOutlineStream = (e: StreamEvent) =>
  void (outline ??= import('../features/outline')).then((m) => m.applyOutlineStream(e));

const EDITABLE = 'input, textarea, [contenteditable=""], [contenteditable="true"]';

/** Page-wide listeners, registered once for the page's life. */
function useGlobalListeners() {
  useEffect(() => {
    useCurrentWorkStore.getState().restore();
    const subscriptions = [
      listen<BookGenProgress>('ai://book-gen', (p) => onBookGen(p)),
      listen<BookGenProgress>('ai://summary-gen', (p) => onSummaryGen(p)),
      listen<StreamEvent>('ai://stream', applyWorkspaceStream),
      listen<StreamEvent>('ai://chapter-stream', applyWorkspaceStream),
      listen<StreamEvent>('ai://outline-stream', applyOutlineStream),
    ];
    for (const s of subscriptions) s.catch(() => {});
    const onContextMenu = (e: MouseEvent) => {
      const t = e.target as Element | null;
      if (!t?.closest?.(EDITABLE)) e.preventDefault();
    };
    document.addEventListener('contextmenu', onContextMenu);
    const unguard = guardNavigation(document, window);
    const stopResumed = resumeRunningJobs();
    return () => {
      stopResumed();
      document.removeEventListener('contextmenu', onContextMenu);
      unguard();
      for (const s of subscriptions) s.then((u) => u(), () => {});
    };
  }, []);
}

export function AppRoot() {
  const pref = useViewStore((s) => s.theme);
  const systemDark = useSystemDark();
  const resolved = resolveTheme(pref, systemDark);
  useEffect(() => {
    document.documentElement.setAttribute('data-theme', resolved);
  }, [resolved]);
  useGlobalListeners();
  const config = useMemo(() => themeConfig(resolved), [resolved]);

  return (
    // Button texts stay as written: no space pushed between two Chinese characters.
    <ConfigProvider locale={zhCN} theme={config} button={{ autoInsertSpace: false }}>
      <App message={{ maxCount: 4 }} style={{ height: '100%' }}>
        <FeedbackBridge />
        <CrashBoundary>
          <CloseDialog />
          <RouterProvider router={router} />
        </CrashBoundary>
        <TooltipLayer />
      </App>
    </ConfigProvider>
  );
}
