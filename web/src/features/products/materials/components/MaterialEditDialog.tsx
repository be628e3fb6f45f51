import { useState } from 'react';
import { Form, Input, Modal, Select, Switch } from 'antd';
import type { MaterialLibraryItem } from '../../../../api/types';
import { lengthRule, productLabel } from '../../logic';
import { useProductStore } from '../../store';
import { saveMaterial } from '../actions';
import type { EditValues } from '../logic';

interface Props {
  item: MaterialLibraryItem;
  bound: boolean;
  kinds: readonly string[];
  onClose(): void;
  onSaved(): void;
}

/** "编辑素材": name, owner, kind, the opener flag, keywords and tags of one material. */
export function MaterialEditDialog({ item, bound, kinds, onClose, onSaved }: Props) {
  const products = useProductStore((s) => s.products);
  const [form] = Form.useForm<EditValues>();
  const [saving, setSaving] = useState(false);
  const ownerKnown = item.product_id === null || products.some((p) => p.id === item.product_id);

  const save = async () => {
    const v = await form.validateFields().catch(() => null);
    if (!v || saving) return;
    setSaving(true);
    await saveMaterial(item, v, bound, onSaved, () => setSaving(false));
  };

  return (
    <Modal open title="编辑素材" okText="保存" cancelText="取消" confirmLoading={saving} onOk={() => void save()} onCancel={onClose} destroyOnHidden>
      <Form<EditValues>
        form={form}
        layout="vertical"
        initialValues={{
          title: item.title,
          owner: item.product_id ?? 'general',
          visual_kind: item.visual_kind || undefined,
          prefer_opening: item.prefer_opening,
          keywords: item.keywords,
          tags: item.tags.join(', '),
        }}
      >
        <Form.Item name="title" label="名称" rules={[lengthRule('名称', 80)]}>
          <Input />
        </Form.Item>
        {bound ? (
          <Form.Item name="owner" label="归属商品（通用素材所有作品的一键铺满都能用；归到某商品后只有绑定该商品的作品才用）">
            <Select
              options={[
                { value: 'general', label: '通用素材' },
                ...products.map((p) => ({ value: p.id, label: productLabel(p) })),
                ...(ownerKnown ? [] : [{ value: item.product_id as number, label: '已删除的商品', disabled: true }]),
              ]}
            />
          </Form.Item>
        ) : null}
        <Form.Item name="visual_kind" label="画面类型（一键铺满按此优先匹配同类型素材）">
          <Select allowClear placeholder="选择画面类型（实拍 / 图表 / 文字卡 …）" options={kinds.map((k) => ({ value: k, label: k }))} />
        </Form.Item>
        <Form.Item
          name="prefer_opening"
          valuePropName="checked"
          label="优先用于开头（一键铺满给本章前 3 镜挑素材时，同分的候选里优先用它；不会压过匹配度更高的素材）"
        >
          <Switch />
        </Form.Item>
        <Form.Item name="keywords" label="关键词（空格分隔，用于铺满匹配）">
          <Input placeholder="如：城市 车流 延时 夜景" />
        </Form.Item>
        <Form.Item name="tags" label="标签（逗号分隔）">
          <Input placeholder="如：空镜, 城市, 现代" />
        </Form.Item>
      </Form>
    </Modal>
  );
}
