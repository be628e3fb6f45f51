import { useState } from 'react';
import { App, Form, Input, Modal, Switch } from 'antd';
import { reportFailure } from '../../../api/errors';
import { createToken } from '../actions';
import { CopyText } from './Badges';

interface Props {
  open: boolean;
  onClose: () => void;
  onDone: () => void;
}

interface TokenForm {
  name: string;
  readOnly: boolean;
}

/**
 * "新建接入令牌". The token text is shown once, in the notice after creation,
 * and kept nowhere else: the list only ever has the token's record.
 */
export function TokenDialog({ open, onClose, onDone }: Props) {
  const { message, modal } = App.useApp();
  const [form] = Form.useForm<TokenForm>();
  const [creating, setCreating] = useState(false);

  const create = async () => {
    const values = await form.validateFields().catch(() => null);
    if (!values) return; // the form marks the fields
    setCreating(true);
    await reportFailure(
      message,
      async () => {
        const created = await createToken(values.name, values.readOnly === true);
        onClose();
        form.resetFields();
        modal.success({
          title: '令牌已创建',
          width: 560,
          content: (
            <div className="mcp-notice" data-testid="token-notice">
              <div>
                请复制并妥善保存（<b>仅此一次显示</b>，关闭后无法再查看）：
              </div>
              <CopyText text={created.token} testId="token-text" />
            </div>
          ),
        });
        onDone();
      },
      () => setCreating(false),
    );
  };

  return (
    <Modal
      open={open}
      title="新建接入令牌"
      maskClosable={false}
      onCancel={onClose}
      onOk={create}
      okText="创建"
      cancelText="取消"
      okButtonProps={{ loading: creating }}
      forceRender
    >
      <Form form={form} layout="vertical" initialValues={{ name: '', readOnly: false }} data-testid="token-form">
        <Form.Item
          name="name"
          label="名称"
          rules={[{ required: true, whitespace: true, message: '请输入名称' }]}
        >
          <Input placeholder="如：我的 Claude Desktop" maxLength={40} />
        </Form.Item>
        <Form.Item name="readOnly" label="只读（仅允许读小说，禁止写/改稿）" valuePropName="checked">
          <Switch />
        </Form.Item>
      </Form>
    </Modal>
  );
}
