import { useReducer } from 'react';
import { App, AutoComplete, Form, Input, Modal } from 'antd';
import { errorText } from '../../../api/errors';
import type { ChapterMeta } from '../../../store/chapter';
import { fieldsReducer } from '../../../lib/fields';
import { volumeSuggestions, type ChapterFields } from '../logic';
import { sameFormValues, useDiscardGuard } from '../../../hooks/useDiscardGuard';

export interface ChapterDialogState {
  open: boolean;
  /** The chapter being edited, or none for a new one. */
  chapter: ChapterMeta | null;
  title: string;
  volume: string;
  /** Renews the dialog's fields for each opening. */
  n: number;
}

interface Props {
  state: ChapterDialogState;
  free: boolean;
  chapters: readonly ChapterMeta[];
  /** Sends the request; rejects with the command error. */
  onSubmit(title: string, volume: string): Promise<void>;
  onClose(): void;
}

export function ChapterDialog({ state, free, chapters, onSubmit, onClose }: Props) {
  const { message } = App.useApp();
  const [fields, dispatch] = useReducer(fieldsReducer<ChapterFields>, { title: state.title, volume: state.volume, busy: false });
  const { title, volume, busy } = fields;
  const editing = state.chapter !== null;
  const noun = free ? '分镜集' : '章节';
  const requestClose = useDiscardGuard(() => !sameFormValues([title, volume], [state.title, state.volume]), onClose);

  const submit = async () => {
    if (busy) return;
    dispatch({ type: 'set', fields: { busy: true } });
    try {
      await onSubmit(title, volume);
      onClose();
    } catch (e) {
      message.error(errorText(e));
    } finally {
      dispatch({ type: 'set', fields: { busy: false } });
    }
  };

  return (
    <Modal
      open={state.open}
      title={editing ? `${noun}设置` : `新建${noun}`}
      okText={editing ? '保存' : '创建'}
      cancelText="取消"
      width={440}
      mask={{ closable: false }}
      confirmLoading={busy}
      onOk={submit}
      onCancel={requestClose}
      destroyOnHidden
    >
      <Form layout="vertical">
        <Form.Item label={free ? '分镜集标题' : '章节标题'}>
          <Input autoFocus value={title} onChange={(e) => dispatch({ type: 'set', fields: { title: e.target.value } })} onPressEnter={submit} />
        </Form.Item>
        <Form.Item label="所属卷 / 部（可空=未分卷；输入新名即新建一卷）">
          <AutoComplete
            value={volume}
            onChange={(v) => dispatch({ type: 'set', fields: { volume: v ?? '' } })}
            options={volumeSuggestions(chapters, volume).map((v) => ({ value: v }))}
          >
            <Input placeholder="如 第一部 / 第一卷·微末少年" />
          </AutoComplete>
        </Form.Item>
      </Form>
    </Modal>
  );
}
