import { useState } from 'react';
import { Button, Checkbox, Modal } from 'antd';
import { useEvent } from '../hooks/useEvent';
import { platform } from '../api/platform';
import { flushPendingEdits } from '../store/pendingEdits';
import { usePreferencesStore } from '../store/preferences';

/** Asks what closing the window means, unless the choice was remembered. */
export function CloseDialog() {
  const [open, setOpen] = useState(false);
  // The dialog is made when first asked for: the page's first render leaves it out.
  const [asked, setAsked] = useState(false);
  const [remember, setRemember] = useState(false);

  // Unsaved text is on its way before anything is asked; leaving waits for it.
  useEvent('close-requested', () => {
    const saving = flushPendingEdits();
    const choice = usePreferencesStore.getState().closeBehavior;
    if (choice === 'minimize') platform.hide();
    else if (choice === 'exit') void saving.then(() => platform.exit(0));
    else {
      setRemember(false);
      setAsked(true);
      setOpen(true);
    }
  });

  const minimize = () => {
    if (remember) usePreferencesStore.getState().setCloseBehavior('minimize');
    setOpen(false);
    platform.hide();
  };
  const exit = () => {
    if (remember) usePreferencesStore.getState().setCloseBehavior('exit');
    setOpen(false);
    void flushPendingEdits().then(() => platform.exit(0));
  };

  if (!asked) return null;
  return (
    <Modal
      open={open}
      title="关闭 Scrivane"
      centered
      maskClosable={false}
      onCancel={() => setOpen(false)}
      footer={[
        <Button key="cancel" onClick={() => setOpen(false)}>
          取消
        </Button>,
        <Button key="min" type="primary" onClick={minimize}>
          最小化到托盘
        </Button>,
        <Button key="exit" danger onClick={exit}>
          退出程序
        </Button>,
      ]}
    >
      <p>你想要最小化到系统托盘继续后台运行，还是退出程序？</p>
      <Checkbox checked={remember} onChange={(e) => setRemember(e.target.checked)}>
        记住我的选择，不再询问
      </Checkbox>
    </Modal>
  );
}
