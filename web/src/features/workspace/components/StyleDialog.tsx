import { useReducer } from 'react';
import { Checkbox, Form, Input, Modal } from 'antd';
import type { Project } from '../../../api/types';
import { saveStyle } from '../actions';
import { fieldsReducer } from '../../../lib/fields';
import type { StyleFields } from '../logic';
import { sameFormValues, useDiscardGuard } from '../../../hooks/useDiscardGuard';

interface Props {
  open: boolean;
  project: Project;
  onClose(): void;
}

/** "作品写作风格": the style text and sample that AI writing follows; its fields start afresh at each opening. */
export function StyleDialog({ open, project, onClose }: Props) {
  const [fields, dispatch] = useReducer(fieldsReducer<StyleFields>, {
    prompt: project.style_prompt ?? '',
    sample: project.style_sample ?? '',
    asDefault: false,
    saving: false,
  });
  const { prompt, sample, asDefault, saving } = fields;
  const requestClose = useDiscardGuard(
    () => asDefault || !sameFormValues([prompt, sample], [project.style_prompt ?? '', project.style_sample ?? '']),
    onClose,
  );

  const save = async () => {
    const p = prompt.trim();
    const s = sample.trim();
    dispatch({ type: 'set', fields: { saving: true } });
    const saved = await saveStyle(project.id, { prompt: p, sample: s, asDefault });
    dispatch({ type: 'set', fields: { saving: false } });
    if (saved) onClose();
  };

  return (
    <Modal
      open={open}
      title="作品写作风格"
      okText="保存"
      cancelText="取消"
      width={600}
      mask={{ closable: false }}
      confirmLoading={saving}
      onOk={save}
      onCancel={requestClose}
      destroyOnHidden
    >
      <Form layout="vertical">
        <Form.Item
          label="风格描述"
          extra="用自然语言描述本作品的文风基调，写作时（续写/整章/大纲）会自动追加到 AI 提示词，全篇保持统一。留空则不限。"
        >
          <Input.TextArea
            rows={4}
            maxLength={500}
            showCount
            value={prompt}
            onChange={(e) => dispatch({ type: 'set', fields: { prompt: e.target.value } })}
            placeholder="如：轻松幽默 / 第一人称 / 短句多、节奏快 / 网感强、多内心独白"
          />
        </Form.Item>
        <Form.Item
          label="文风样本（可选，效果更好）"
          extra="贴一段你自己写的文字（或你想模仿的范文），AI 会照着它的句式节奏、用词习惯和叙述语气来写， 只学文风、不会照搬内容。比上面的形容词描述有效得多 —— 建议贴 300 字以上，超过 1500 字的部分不会被使用。"
        >
          <Input.TextArea
            rows={8}
            maxLength={3000}
            showCount
            value={sample}
            onChange={(e) => dispatch({ type: 'set', fields: { sample: e.target.value } })}
            placeholder="贴一段范文，例如你已经写好的某一章开头……"
          />
        </Form.Item>
        <Checkbox checked={asDefault} onChange={(e) => dispatch({ type: 'set', fields: { asDefault: e.target.checked } })}>
          同时设为新作品的默认文风
        </Checkbox>
        <div className="note" style={{ marginTop: 6 }}>
          勾选后，以后新建作品会自动带上这套风格描述与文风样本（仍可在各作品内单独修改）。 想清除默认：清空上面两栏后勾选并保存。
        </div>
      </Form>
    </Modal>
  );
}
