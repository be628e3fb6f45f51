import { useCallback, useEffect, useRef, useState } from 'react';
import { App } from 'antd';
import { errorText } from '../api/errors';
import { platform } from '../api/platform';
import { checkUpdate, downloadUpdate, installUpdate, restartApp, type FoundUpdate } from '../api/updater';
import { useBookGenStore } from '../store/progress';
import { downloadPercent, initialUpdateState, type UpdateState } from './updaterLogic';

const FIRST_CHECK_MS = 5_000;
const CHECK_EVERY_MS = 1_800_000;
const READY_KEY = 'scrivane-update-ready';

/**
 * The layout's updater: checks on its own a few seconds after the layout is
 * shown and then every half hour, downloads a found update in the background
 * and installs it when the writer restarts through the badge. Desktop only.
 */
export function useUpdater() {
  const { message, modal, notification } = App.useApp();
  const [state, setState] = useState<UpdateState>(initialUpdateState);
  // The state as the running steps see it, between renders.
  const now = useRef<UpdateState>(initialUpdateState);
  const found = useRef<FoundUpdate | null>(null);
  const announced = useRef(new Set<string>());

  const put = useCallback((patch: Partial<UpdateState>) => {
    now.current = { ...now.current, ...patch };
    setState(now.current);
  }, []);

  const download = useCallback(async () => {
    const version = now.current.newVersion;
    put({ phase: 'downloading', progress: 0, error: null });
    try {
      await downloadUpdate((downloaded, total) => put({ progress: downloadPercent(downloaded, total, now.current.progress) }));
      put({ phase: 'ready', progress: 100 });
      if (version && !announced.current.has(version)) {
        announced.current.add(version);
        notification.open({
          key: READY_KEY,
          title: `新版本 v${version} 已就绪`,
          description: '更新已下载完成，重启应用即可生效。',
          duration: 0,
          placement: 'bottomRight',
        });
      }
    } catch (e) {
      put({ phase: 'available', error: errorText(e) });
    }
  }, [notification, put]);

  const checkForUpdate = useCallback(
    async (manual = false) => {
      if (now.current.phase === 'checking' || now.current.phase === 'downloading') return;
      put({ phase: 'checking', error: null });
      let update: FoundUpdate | null;
      try {
        update = await checkUpdate();
      } catch (e) {
        put({ phase: 'idle' });
        if (manual) message.warning(`检查更新失败：${errorText(e)}`);
        return;
      }
      if (!update) {
        put({ phase: 'idle' });
        if (manual) message.success('当前已是最新版本');
        return;
      }
      found.current = update;
      put({ phase: 'available', newVersion: update.version, body: update.body });
      await download();
    },
    [download, message, put],
  );

  const installAndRelaunch = useCallback(() => {
    if (!found.current || now.current.phase !== 'ready') return;
    const proceed = async () => {
      put({ phase: 'installing', error: null });
      notification.destroy(READY_KEY);
      try {
        await installUpdate();
        await restartApp();
      } catch (e) {
        const text = errorText(e);
        put({ phase: 'ready', error: text });
        modal.error({ title: '更新安装失败', content: text, okText: '知道了' });
      }
    };
    if (!useBookGenStore.getState().running) return void proceed();
    modal.confirm({
      title: '正在生成全本，确定现在重启更新？',
      content:
        '「一键生成全本」正在后台运行，重启会中断生成（已生成的章节会保留，可再次点「一键生成」从断点续写）。建议等生成完成后再更新。',
      okText: '仍然重启更新',
      okButtonProps: { danger: true },
      cancelText: '稍后',
      onOk: () => void proceed(),
    });
  }, [modal, notification, put]);

  useEffect(() => {
    if (!platform.hasWindow()) return;
    const first = setTimeout(() => void checkForUpdate(), FIRST_CHECK_MS);
    const every = setInterval(() => void checkForUpdate(), CHECK_EVERY_MS);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }, [checkForUpdate]);

  return { ...state, checkForUpdate, installAndRelaunch };
}
