import { useState } from 'react';
import { Form, Input, Modal, Select, Switch, Tooltip } from 'antd';
import type { ProductPoint } from '../../../../api/records';
import { lengthRule, POINT_KIND_OPTIONS, PRODUCT_LIMITS } from '../../logic';
import { savePoint } from '../actions';
import { pointValues, type PointValues } from '../logic';

interface Props {
  productId: number;
  /** The point to edit; null for a new one. */
  point: ProductPoint | null;
  onClose(): void;
  onSaved(): void;
}

/** "添加卖点" / "编辑卖点". */
export function PointDialog({ productId, point, onClose, onSaved }: Props) {
  const [form] = Form.useForm<PointValues>();
  const [busy, setBusy] = useState(false);
  const initial = pointValues(point);

  const submit = async () => {
    if (busy) return;
    const v = await form.validateFields().catch(() => null);
    if (!v) return; // the form marks the fields
    setBusy(true);
    await savePoint(productId, point, v, onSaved, () => setBusy(false));
  };

  return (
    <Modal
      open
      title={point ? '编辑卖点' : '添加卖点'}
      okText={point ? '保存' : '添加'}
      cancelText="取消"
      maskClosable={false}
      confirmLoading={busy}
      onOk={() => void submit()}
      onCancel={onClose}
    >
      <Form form={form} layout="vertical" initialValues={initial}>
        <Form.Item
          name="text"
          label="卖点内容"
          rules={[{ required: true, whitespace: true, message: '卖点内容不能为空' }, lengthRule('卖点', PRODUCT_LIMITS.point)]}
        >
          <Input.TextArea autoSize={{ minRows: 2, maxRows: 6 }} showCount placeholder="一句话说清楚，如：防水等级 IPX7" />
        </Form.Item>
        <Form.Item
          name="evidence"
          label={<Tooltip title="检测报告、参数页、官方宣传页原句等；后续事实核对会用到">依据 / 出处</Tooltip>}
          rules={[lengthRule('依据', PRODUCT_LIMITS.evidence)]}
        >
          <Input placeholder="可留空" />
        </Form.Item>
        <Form.Item name="kind" label="类型">
          <Select options={[...POINT_KIND_OPTIONS]} />
        </Form.Item>
        <Form.Item name="enabled" label="参与脚本骨架" valuePropName="checked">
          <Switch />
        </Form.Item>
      </Form>
    </Modal>
  );
}
