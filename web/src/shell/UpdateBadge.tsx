import { useEffect, useState } from 'react';
import { Tooltip } from 'antd';
import { DownloadOutlined, LoadingOutlined, SyncOutlined } from '@ant-design/icons';
import { getAppVersion, platform } from '../api/platform';
import { badgeLook } from './updaterLogic';
import { useUpdater } from './useUpdater';

/** The update badge of the layout's top-right overlay. Desktop only. */
export function UpdateBadge() {
  if (!platform.hasWindow()) return null;
  return <DesktopUpdateBadge />;
}

function DesktopUpdateBadge() {
  const updater = useUpdater();
  const [running, setRunning] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    getAppVersion().then((v) => !gone && setRunning(v));
    return () => {
      gone = true;
    };
  }, []);
  const look = badgeLook(updater, running);
  switch (look.kind) {
    case 'ready':
      return (
        <Tooltip title={look.tooltip}>
          <button type="button" className="update-badge ready" data-testid="update-badge" onClick={updater.installAndRelaunch}>
            {look.label}
          </button>
        </Tooltip>
      );
    case 'installing':
      return (
        <span className="update-badge installing" data-testid="update-badge">
          <LoadingOutlined spin /> {look.label}
        </span>
      );
    case 'downloading':
      return (
        <Tooltip title={look.tooltip}>
          <span className="update-badge downloading" data-testid="update-badge">
            <DownloadOutlined className="update-bounce" /> {look.label}
          </span>
        </Tooltip>
      );
    case 'available':
      return (
        <Tooltip title={look.tooltip}>
          <button type="button" className="update-badge available" data-testid="update-badge" onClick={() => void updater.checkForUpdate()}>
            <DownloadOutlined /> {look.label}
          </button>
        </Tooltip>
      );
    default:
      return (
        <Tooltip title={look.tooltip}>
          <button
            type="button"
            className="window-button update-check"
            data-testid="update-badge"
            aria-label={look.tooltip}
            disabled={look.spinning}
            onClick={() => void updater.checkForUpdate(true)}
          >
            <SyncOutlined spin={look.spinning} />
          </button>
        </Tooltip>
      );
  }
}
