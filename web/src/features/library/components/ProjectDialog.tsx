import { useEffect, useReducer, useRef, useState } from 'react';
import { Form, Input, Modal } from 'antd';
import { platform } from '../../../api/platform';
import type { Project } from '../../../api/types';
import { contentType } from '../../../api/contentTypes';
import { librarySlots, librarySlotsFilled } from '../../../slots/library';
import {
  clearBgm,
  clearCover,
  createWork,
  generateCover,
  importBgm,
  importCover,
  readCover,
  stopWaits,
  storeBgmVolume,
  suggestBlurb,
  updateWork,
} from '../actions';
import { INITIAL_WORK_DIALOG, coverPrompt, fileName, keptGenre, workDialogReducer } from '../logic';
import { sameFormValues, useDiscardGuard } from '../../../hooks/useDiscardGuard';
import { BgmRow, BlurbRow, CoverRow } from './WorkMedia';
import { WorkFields } from './WorkFields';

interface FormValues {
  content_type?: string;
  title: string;
  genre?: string;
  status?: string;
  word_goal?: number | null;
  summary?: string;
}

interface Props {
  open: boolean;
  /** The work being edited; null for a new one. */
  project: Project | null;
  onClose(): void;
  /** Anything changed that the list shows. */
  onChanged(): void;
  /** A new work was created (and maybe bound to a product). */
  onCreated(id: number): void;
}

export function ProjectDialog({ open, project, onClose, onChanged, onCreated }: Props) {
  const [ProductPicker, setProductPicker] = useState(() => librarySlots.ProductPicker);
  // The picker's area may still be on its way when the dialog opens.
  useEffect(() => {
    if (!open || ProductPicker) return;
    let live = true;
    void librarySlotsFilled().then(() => live && setProductPicker(() => librarySlots.ProductPicker));
    return () => {
      live = false;
    };
  }, [open, ProductPicker]);
  const [form] = Form.useForm<FormValues>();
  const [s, dispatch] = useReducer(workDialogReducer, INITIAL_WORK_DIALOG);
  const editing = project !== null;
  const chosenType = Form.useWatch('content_type', form);
  const typeId = project?.content_type ?? chosenType ?? 'novel';
  const free = contentType(typeId).id === 'free';

  // Which work the dialog shows now: late answers for another work only refresh the list.
  const shownId = useRef<number | null>(null);
  shownId.current = open && project ? project.id : null;

  const showCover = (id: number) =>
    readCover(id).then(
      (url) => shownId.current === id && dispatch({ type: 'set', fields: { cover: url } }),
      () => shownId.current === id && dispatch({ type: 'set', fields: { cover: null } }),
    );

  useEffect(() => {
    if (!open) return;
    dispatch({ type: 'opened', bgmPath: project?.bgm_path, bgmVolume: project?.bgm_volume });
    if (project?.cover_path) showCover(project.id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, project?.id]);

  const initialValues: FormValues = project
    ? {
        title: project.title,
        genre: project.genre,
        status: project.status,
        word_goal: project.word_goal ?? null,
        summary: project.summary,
      }
    : { genre: '玄幻', status: '草稿', content_type: 'novel', title: '' };

  // Leaving the bookshelf closes the dialog too, and ends the blurb and the cover it waits for.
  const shownWaits = useRef([s.blurb, s.coverRun]);
  shownWaits.current = [s.blurb, s.coverRun];
  useEffect(() => () => stopWaits(...shownWaits.current), []);
  // Closing ends what it still waits for.
  const close = () => {
    stopWaits(s.blurb, s.coverRun);
    onClose();
  };
  const requestClose = useDiscardGuard(
    () => s.productId !== null || !sameFormValues(form.getFieldsValue(true), initialValues),
    close,
  );

  const save = async () => {
    let v: FormValues;
    try {
      v = await form.validateFields();
    } catch {
      return;
    }
    dispatch({ type: 'set', fields: { busy: true } });
    try {
      if (project) {
        if (!(await updateWork(project, { genre: project.genre, ...v }))) return;
        close();
        onChanged();
        return;
      }
      const bind = contentType(v.content_type).hasProductCard ? s.productId : null;
      const id = await createWork({ ...v, content_type: v.content_type ?? 'novel' }, bind, onClose);
      if (id === null) return;
      onChanged();
      onCreated(id);
    } finally {
      dispatch({ type: 'set', fields: { busy: false } });
    }
  };

  // Each change the list shows refreshes it.
  const changed = async (work: (id: number) => Promise<unknown>) => {
    if (!project) return;
    if ((await work(project.id)) !== false) onChanged();
  };

  const aiCover = () =>
    changed(async (id) => {
      dispatch({ type: 'coverDialog', open: false });
      const made = await generateCover(id, s.coverText.trim(), (requestId) => dispatch({ type: 'set', fields: { coverRun: requestId } }));
      dispatch({ type: 'set', fields: { coverRun: null } });
      if (!made) return false;
      if (shownId.current === id) await showCover(id);
    });

  const aiBlurb = async () => {
    if (!project) return;
    if (s.blurb) return stopWaits(s.blurb);
    const fill = await suggestBlurb(project.id, (requestId) => dispatch({ type: 'set', fields: { blurb: requestId } }));
    dispatch({ type: 'set', fields: { blurb: null } });
    if (fill) form.setFieldsValue(fill);
  };

  const dialogs = platform.hasFileDialogs();

  return (
    <Modal
      open={open}
      title={editing ? '编辑作品' : '新建作品'}
      okText={editing ? '保存' : '创建并开始写作'}
      cancelText="取消"
      confirmLoading={s.busy}
      onOk={save}
      onCancel={requestClose}
      destroyOnHidden
      width={560}
    >
      {editing && project ? (
        <>
          <CoverRow
            project={project}
            cover={s.cover}
            dialogs={dialogs}
            drawing={s.coverRun !== null}
            onUpload={() => changed(async (id) => (await importCover(id)) && (await showCover(id), true))}
            onAi={() => dispatch({ type: 'coverDialog', open: true, text: coverPrompt(project) })}
            onStop={() => stopWaits(s.coverRun)}
            onClear={() => changed(async (id) => (await clearCover(id)) && (dispatch({ type: 'set', fields: { cover: null } }), true))}
          />
          <BgmRow
            bgmName={s.bgmName}
            bgmVolume={s.bgmVolume}
            dialogs={dialogs}
            onChoose={() =>
              changed(async (id) => {
                const path = await importBgm(id);
                if (!path) return false;
                dispatch({ type: 'set', fields: { bgmName: fileName(path) } });
              })
            }
            onClear={() => changed(async (id) => (await clearBgm(id)) && (dispatch({ type: 'set', fields: { bgmName: '' } }), true))}
            onVolume={(volume) => dispatch({ type: 'set', fields: { bgmVolume: volume } })}
            onVolumeDone={(v) => storeBgmVolume(project.id, v)}
          />
          {!free ? <BlurbRow running={s.blurb !== null} onClick={() => void aiBlurb()} /> : null}
        </>
      ) : null}
      <Form
        key={project?.id ?? 'new'}
        form={form}
        layout="vertical"
        preserve={false}
        initialValues={initialValues}
        onValuesChange={(changedValues: Partial<FormValues>) => {
          if (changedValues.content_type !== undefined)
            form.setFieldValue('genre', keptGenre(changedValues.content_type, form.getFieldValue('genre')));
        }}
      >
        <WorkFields
          editing={editing}
          typeId={typeId}
          productPicker={ProductPicker ? <ProductPicker value={s.productId} onChange={(id) => dispatch({ type: 'set', fields: { productId: id } })} /> : null}
        />
      </Form>
      <Modal
        open={s.coverDialog}
        title="AI 生成封面"
        okText="生成"
        cancelText="取消"
        onOk={() => void aiCover()}
        onCancel={() => dispatch({ type: 'coverDialog', open: false })}
        destroyOnHidden
      >
        <p className="note">
          需先在 设置 → 生图 配好图像供应商。竖版封面，画面不含文字。 点「生成」后在后台出图，不阻塞界面，可继续操作，完成后自动更新封面。
        </p>
        <Input.TextArea rows={5} value={s.coverText} placeholder="封面提示词，可编辑" onChange={(e) => dispatch({ type: 'set', fields: { coverText: e.target.value } })} />
      </Modal>
    </Modal>
  );
}
