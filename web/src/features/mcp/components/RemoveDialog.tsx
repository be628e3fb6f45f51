import { useEffect, useState } from 'react';
import { App, Input, Modal, Radio } from 'antd';
import { removeFrom, sendChecked } from '../actions';
import {
  DEFAULT_ENTRY_NAME,
  OTHER_PROJECT,
  entryNotation,
  initialRemoval,
  integratedTargets,
  removalMessage,
  removalOptions,
  removalPaths,
  type ClientDialogProps,
} from '../logic';

/** "取消接入 {label}": which files lose the entry; tokens stay for the writer to revoke. */
export function RemoveDialog({ client, status, sidecar, onClose, onDone }: ClientDialogProps) {
  const { message } = App.useApp();
  const [choice, setChoice] = useState<string | null>(null);
  const [folder, setFolder] = useState('');
  const [busy, setBusy] = useState(false);
  const key = client?.key ?? null;
  const integrated = integratedTargets(status);

  // Chosen once as the dialog opens; a reload behind it does not move the choice.
  useEffect(() => {
    if (key === null) return;
    setChoice(initialRemoval(key, integrated));
    setFolder('');
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  if (!client) return null;
  const options = removalOptions(client.key, integrated);
  const entryName = sidecar?.entryName ?? DEFAULT_ENTRY_NAME;

  const confirm = async () => {
    await sendChecked(removalPaths(choice, integrated, folder), message, setBusy, async (plan) => {
      const removed = await removeFrom(client.key, plan.paths);
      message.success(removalMessage(client.label, removed));
      onClose();
      onDone();
    });
  };

  return (
    <Modal
      open
      title={`取消接入 ${client.label}`}
      width={520}
      maskClosable={false}
      onCancel={onClose}
      onOk={confirm}
      okText="取消接入"
      cancelText="返回"
      okButtonProps={{ danger: true, loading: busy }}
      destroyOnHidden
    >
      <div className="mcp-dialog" data-testid="remove-dialog">
        {options.length === 0 ? (
          <div>未检测到已接入的目标，确认后会按默认配置路径再清理一次（幂等，不会动别的配置）。</div>
        ) : (
          <Radio.Group className="mcp-choices" value={choice} onChange={(e) => setChoice(e.target.value as string)}>
            {options.map((o) => (
              <Radio key={o.value} value={o.value}>
                {o.label}
              </Radio>
            ))}
          </Radio.Group>
        )}
        {choice === OTHER_PROJECT && (
          <Input
            aria-label="写作项目目录"
            value={folder}
            onChange={(e) => setFolder(e.target.value)}
            placeholder={'写作项目目录绝对路径，如 D:\\\\我的小说\\\\星海'}
          />
        )}
        <div className="mcp-box">
          仅移除本实例条目 <code>{entryNotation(client.key, entryName)}</code>
          ，保留你已有的其它 MCP server。重启 {client.label} 后生效； 已生成的接入令牌不会自动删除，可在下方「接入令牌」吊销。
        </div>
      </div>
    </Modal>
  );
}
