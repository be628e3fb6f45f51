import { useEffect, useRef } from 'react';
import { App } from 'antd';
import type { Blocker } from 'react-router';

/** Asks before leaving the page with unsaved card edits; one question at a time. */
export function useLeaveGuard(blocker: Blocker): void {
  const { modal } = App.useApp();
  const asking = useRef(false);
  useEffect(() => {
    if (blocker.state !== 'blocked' || asking.current) return;
    asking.current = true;
    modal.confirm({
      title: '放弃未保存的修改？',
      content: '商品基本信息有未保存的修改，离开后会丢失。',
      okText: '放弃并离开',
      okButtonProps: { danger: true },
      cancelText: '继续编辑',
      autoFocusButton: 'cancel',
      onOk: () => blocker.proceed(),
      onCancel: () => blocker.reset(),
      afterClose: () => {
        asking.current = false;
      },
    });
  }, [blocker, modal]);
}
