import { useEffect, useState } from 'react';
import { Tooltip } from 'antd';
import { BorderOutlined, CloseOutlined, MinusOutlined, SwitcherOutlined } from '@ant-design/icons';
import { platform } from '../api/platform';

/** The window's own caption buttons; there is no system caption. Desktop only. */
export function WindowControls() {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!platform.hasWindow()) return;
    let gone = false;
    let unlisten: (() => void) | null = null;
    const read = () => platform.isMaximized().then((m) => !gone && setMaximized(m));
    read();
    platform.onResized(read).then(
      (u) => (gone ? u() : (unlisten = u)),
      () => {},
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);
  if (!platform.hasWindow()) return null;
  return (
    <div className="window-controls">
      <Tooltip title="最小化">
        <button className="window-button" aria-label="最小化" onClick={() => platform.minimize()}>
          <MinusOutlined />
        </button>
      </Tooltip>
      <Tooltip title={maximized ? '还原' : '最大化'}>
        <button className="window-button" aria-label={maximized ? '还原' : '最大化'} onClick={() => platform.toggleMaximize()}>
          {maximized ? <SwitcherOutlined /> : <BorderOutlined />}
        </button>
      </Tooltip>
      <Tooltip title="关闭">
        <button className="window-button close" aria-label="关闭" onClick={() => platform.close()}>
          <CloseOutlined />
        </button>
      </Tooltip>
    </div>
  );
}

/** Mouse handlers that let an empty area move the window (and double-click maximize). */
export function dragRegionHandlers() {
  return {
    'data-drag-region': true,
    onMouseDown: (e: React.MouseEvent) => {
      if (e.button !== 0 || e.target !== e.currentTarget || !platform.hasWindow()) return;
      if (e.detail === 2) platform.toggleMaximize();
      else platform.startDragging();
    },
  };
}
