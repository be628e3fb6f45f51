// The work dialog's form fields: content type and product for a new work, then title, genre, status, goal and blurb.
import type { ReactNode } from 'react';
import { Form, Input, InputNumber, Select, Tooltip } from 'antd';
import { CONTENT_TYPES, contentType, genreChoices } from '../../../api/contentTypes';
import { STATUSES } from '../logic';

export function WorkFields(p: { editing: boolean; typeId: string; productPicker: ReactNode }) {
  const type = contentType(p.typeId);
  const free = type.id === 'free';
  const genre = genreChoices(type.id);
  return (
    <>
      {!p.editing ? (
        <Form.Item name="content_type" label={<Tooltip title="决定选题 / 大纲 / 续写等 AI 的创作模式；创建后不可更改">内容类型</Tooltip>}>
          <Select
            options={CONTENT_TYPES.filter((t) => t.id !== 'free').map((t) => ({
              value: t.id,
              label: `${t.label} · ${t.description}`,
            }))}
          />
        </Form.Item>
      ) : null}
      {!p.editing && type.hasProductCard && p.productPicker ? (
        <Form.Item
          label={
            <Tooltip title="关联后，脚本骨架和素材铺满会按这个商品来；不选也可以，之后在工作台顶栏随时绑定">关联商品（可选）</Tooltip>
          }
        >
          {p.productPicker}
        </Form.Item>
      ) : null}
      <Form.Item name="title" label="书名" rules={[{ required: true, whitespace: true, message: '请输入书名' }]}>
        <Input placeholder="给你的作品起个名字" maxLength={60} />
      </Form.Item>
      {!free ? (
        <Form.Item name="genre" label={genre.label}>
          <Select options={genre.options.map((g) => ({ value: g, label: g }))} />
        </Form.Item>
      ) : null}
      <Form.Item name="status" label="状态">
        <Select options={STATUSES.map((s) => ({ value: s, label: s }))} />
      </Form.Item>
      {type.id === 'novel' ? (
        <Form.Item name="word_goal" label={<Tooltip title="可选，单位：字">字数目标</Tooltip>}>
          <InputNumber min={0} step={10000} placeholder="如 1000000" style={{ width: '100%' }} />
        </Form.Item>
      ) : null}
      <Form.Item name="summary" label="一句话简介">
        <Input.TextArea rows={3} maxLength={200} placeholder="用一句话概括你的故事…" />
      </Form.Item>
    </>
  );
}
