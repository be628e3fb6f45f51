import { useEffect, useRef } from 'react';
import { App } from 'antd';
import type { Blocker } from 'react-router';
import { askDiscard } from '../../../../hooks/useDiscardGuard';

/** Asks before leaving the page with unsaved card edits; one question at a time. */
export function useLeaveGuard(blocker: Blocker): void {
  const { modal } = App.useApp();
  const asking = useRef(false);
  useEffect(() => {
    if (blocker.state !== 'blocked') return;
    askDiscard(modal, asking, {
      content: '商品基本信息有未保存的修改，离开后会丢失。',
      okText: '放弃并离开',
      onOk: () => blocker.proceed(),
      onCancel: () => blocker.reset(),
    });
  }, [blocker, modal]);
}
