import { useEffect, useReducer } from 'react';
import { Input, Modal, Select } from 'antd';
import type { Project } from '../../../api/types';
import { features } from '../../../lib/features';
import { DURATION_CHOICES } from '../../../store/storyboardSplit';
import { createFreeWork } from '../actions';
import { INITIAL_FREE_WORK, freeWorkReducer } from '../logic';
import { sameFormValues, useDiscardGuard } from '../../../hooks/useDiscardGuard';

interface Props {
  open: boolean;
  onClose(): void;
  /** The new work is current; the page moves on. */
  onCreated(project: Project): void;
}

/** A free-form work straight into the storyboard workbench. */
export function FreeCreateDialog({ open, onClose, onCreated }: Props) {
  const [fields, dispatch] = useReducer(freeWorkReducer, INITIAL_FREE_WORK);
  const { name, idea, secs, busy } = fields;

  useEffect(() => {
    if (open) dispatch({ type: 'reset' });
  }, [open]);

  const hasIdea = idea.trim() !== '';
  const requestClose = useDiscardGuard(() => !sameFormValues([name, idea], ['', '']), onClose);

  const create = async () => {
    if (busy) return;
    dispatch({ type: 'set', fields: { busy: true } });
    const project = await createFreeWork(name, idea, secs, onClose);
    dispatch({ type: 'set', fields: { busy: false } });
    if (project) onCreated(project);
  };

  return (
    <Modal
      open={open}
      title="新建自由创作"
      okText={hasIdea ? '创建并 AI 生成分镜' : '创建并进入分镜工作台'}
      cancelText="取消"
      maskClosable={false}
      confirmLoading={busy}
      onOk={create}
      onCancel={requestClose}
      destroyOnHidden
    >
      <p className="note">
        不经选题 / 大纲，直接进入分镜工作台。说一句想做什么，AI 帮你生成分镜；也可以留空， 进去后导入自己的分镜表、图片和配音（不配置任何 AI 供应商也能走完）。
      </p>
      <Input
        style={{ marginBottom: 12 }}
        maxLength={60}
        value={name}
        placeholder="项目名称（可留空，自动命名为「自由创作 N」）"
        onChange={(e) => dispatch({ type: 'set', fields: { name: e.target.value } })}
      />
      {features.storyboard ? (
        <Input.TextArea
          autoSize={{ minRows: 3, maxRows: 8 }}
          maxLength={8000}
          value={idea}
          placeholder={'想做什么？（可选）例：30 秒咖啡店开业宣传，温暖治愈风，结尾出店名「拾光咖啡」\n也可以粘贴一段文案或脚本'}
          onChange={(e) => dispatch({ type: 'set', fields: { idea: e.target.value } })}
        />
      ) : null}
      {hasIdea ? (
        <div className="dialog-row" style={{ marginTop: 12 }}>
          <Select style={{ width: 130 }} value={secs} options={[...DURATION_CHOICES]} onChange={(v: number) => dispatch({ type: 'set', fields: { secs: v } })} />
          <span className="note">创建后自动在后台生成分镜；这段话存为脚本，之后可改了重新生成，每个镜头也能单独编辑</span>
        </div>
      ) : null}
    </Modal>
  );
}
