import { useState } from 'react';
import { AutoComplete, Form, Input, Modal, Tooltip } from 'antd';
import { createProduct } from '../actions';
import { lengthRule, PRODUCT_CATEGORIES, PRODUCT_LIMITS } from '../logic';

interface Props {
  open: boolean;
  defaultName?: string;
  onCancel(): void;
  onCreated(id: number): void;
}

interface Values {
  name: string;
  brand?: string;
  category?: string;
  price_text?: string;
}

export function NewProductDialog({ open, defaultName, onCancel, onCreated }: Props) {
  const [form] = Form.useForm<Values>();
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    if (busy) return;
    const v = await form.validateFields().catch(() => null);
    if (!v) return; // the form marks the fields
    setBusy(true);
    const id = await createProduct({
      name: v.name.trim(),
      brand: (v.brand ?? '').trim(),
      category: (v.category ?? '').trim(),
      price_text: (v.price_text ?? '').trim(),
    });
    setBusy(false);
    if (id !== null) onCreated(id);
  };

  return (
    <Modal
      open={open}
      title="新建商品"
      okText="创建"
      cancelText="取消"
      maskClosable={false}
      confirmLoading={busy}
      onOk={submit}
      onCancel={onCancel}
      destroyOnHidden
    >
      <Form form={form} layout="vertical" preserve={false} initialValues={{ name: defaultName ?? '' }}>
        <Form.Item
          name="name"
          label="商品名称"
          rules={[{ required: true, whitespace: true, message: '请输入商品名称' }, lengthRule('商品名称', PRODUCT_LIMITS.name)]}
        >
          <Input placeholder="例如：控油洗面奶" autoFocus onPressEnter={submit} />
        </Form.Item>
        <div style={{ display: 'flex', gap: 12 }}>
          <Form.Item name="brand" label="品牌" style={{ flex: 1 }} rules={[lengthRule('品牌', PRODUCT_LIMITS.short)]}>
            <Input placeholder="可留空" />
          </Form.Item>
          <Form.Item name="category" label="品类" style={{ flex: 1 }} rules={[lengthRule('品类', PRODUCT_LIMITS.short)]}>
            <AutoComplete
              placeholder="可留空，可直接输入"
              options={PRODUCT_CATEGORIES.map((c) => ({ value: c }))}
              filterOption={(input, o) => String(o?.value ?? '').includes(input)}
            />
          </Form.Item>
        </div>
        <Form.Item
          name="price_text"
          label={<Tooltip title="原样文本；不填则脚本骨架里不会出现任何金额">价格 / 促销文案</Tooltip>}
          rules={[lengthRule('价格文案', PRODUCT_LIMITS.short)]}
        >
          <Input placeholder="可留空" />
        </Form.Item>
        <div className="note">卖点、参数、禁用词等稍后到「商品库」页补充。</div>
      </Form>
    </Modal>
  );
}
