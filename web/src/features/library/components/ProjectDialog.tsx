import { useEffect, useRef, useState } from 'react';
import { Button, Form, Image, Input, InputNumber, Modal, Select, Slider, Tooltip } from 'antd';
import { BookOutlined } from '@ant-design/icons';
import { platform } from '../../../api/platform';
import type { Project } from '../../../api/types';
import { CONTENT_TYPES, contentType, genreChoices } from '../../../api/contentTypes';
import { librarySlots, librarySlotsFilled } from '../../../slots/library';
import {
  clearBgm,
  clearCover,
  createWork,
  generateCover,
  importBgm,
  importCover,
  readCover,
  storeBgmVolume,
  suggestBlurb,
  updateWork,
} from '../actions';
import { coverPrompt, fileName, keptGenre, placeholderGradient, STATUSES } from '../logic';
import { sameFormValues, useDiscardGuard } from '../../../hooks/useDiscardGuard';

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
  const [busy, setBusy] = useState(false);
  const [productId, setProductId] = useState<number | null>(null);
  const [cover, setCover] = useState<string | null>(null);
  const [bgmName, setBgmName] = useState('');
  const [bgmVolume, setBgmVolume] = useState(0.2);
  const [blurbBusy, setBlurbBusy] = useState(false);
  const [coverDialog, setCoverDialog] = useState(false);
  const [coverText, setCoverText] = useState('');
  const editing = project !== null;
  const chosenType = Form.useWatch('content_type', form);
  const effectiveType = contentType(project?.content_type ?? chosenType ?? 'novel');
  const free = effectiveType.id === 'free';
  const genre = genreChoices(effectiveType.id);

  // Which work the dialog shows now: late answers for another work only refresh the list.
  const shownId = useRef<number | null>(null);
  shownId.current = open && project ? project.id : null;

  const showCover = (id: number) =>
    readCover(id).then(
      (url) => shownId.current === id && setCover(url),
      () => shownId.current === id && setCover(null),
    );

  useEffect(() => {
    if (!open) return;
    setProductId(null);
    setCover(null);
    if (project) {
      setBgmName(fileName(project.bgm_path));
      setBgmVolume(typeof project.bgm_volume === 'number' ? project.bgm_volume : 0.2);
      if (project.cover_path) showCover(project.id);
    } else {
      setBgmName('');
      setBgmVolume(0.2);
    }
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

  const requestClose = useDiscardGuard(
    () => productId !== null || !sameFormValues(form.getFieldsValue(true), initialValues),
    onClose,
  );

  const save = async () => {
    let v: FormValues;
    try {
      v = await form.validateFields();
    } catch {
      return;
    }
    setBusy(true);
    try {
      if (project) {
        if (!(await updateWork(project, { genre: project.genre, ...v }))) return;
        onClose();
        onChanged();
        return;
      }
      const bind = contentType(v.content_type).hasProductCard ? productId : null;
      const id = await createWork({ ...v, content_type: v.content_type ?? 'novel' }, bind, onClose);
      if (id === null) return;
      onChanged();
      onCreated(id);
    } finally {
      setBusy(false);
    }
  };

  const uploadCover = async () => {
    if (!project) return;
    if (!(await importCover(project.id))) return;
    await showCover(project.id);
    onChanged();
  };

  const removeCover = async () => {
    if (!project || !(await clearCover(project.id))) return;
    setCover(null);
    onChanged();
  };

  const aiCover = async () => {
    if (!project) return;
    const id = project.id;
    setCoverDialog(false);
    if (!(await generateCover(id, coverText.trim()))) return;
    if (shownId.current === id) await showCover(id);
    onChanged();
  };

  const chooseBgm = async () => {
    if (!project) return;
    const path = await importBgm(project.id);
    if (!path) return;
    setBgmName(fileName(path));
    onChanged();
  };

  const removeBgm = async () => {
    if (!project || !(await clearBgm(project.id))) return;
    setBgmName('');
    onChanged();
  };

  const aiBlurb = async () => {
    if (!project) return;
    setBlurbBusy(true);
    const fill = await suggestBlurb(project.id);
    if (fill) form.setFieldsValue(fill);
    setBlurbBusy(false);
  };

  const dialogs = platform.hasFileDialogs();

  return (
    <Modal
      open={open}
      title={editing ? '编辑作品' : '新建作品'}
      okText={editing ? '保存' : '创建并开始写作'}
      cancelText="取消"
      confirmLoading={busy}
      onOk={save}
      onCancel={requestClose}
      destroyOnHidden
      width={560}
    >
      {editing && project ? (
        <>
          <div className="dialog-row">
            <div className="dialog-cover" style={cover ? undefined : { background: placeholderGradient(project.id) }}>
              {cover ? <Image src={cover} width={80} height={112} alt="封面" /> : <BookOutlined />}
            </div>
            <div>
              <div style={{ marginBottom: 8 }}>封面</div>
              <div style={{ display: 'flex', gap: 8 }}>
                {dialogs ? <Button onClick={uploadCover}>上传</Button> : null}
                <Button
                  onClick={() => {
                    setCoverText(coverPrompt(project));
                    setCoverDialog(true);
                  }}
                >
                  AI 生成
                </Button>
                {cover ? <Button onClick={removeCover}>清除</Button> : null}
              </div>
            </div>
          </div>
          <div style={{ marginBottom: 16 }}>
            <div style={{ marginBottom: 8 }}>背景音乐（成片 / 剪映导出时全片铺底，靠连续背景音掩盖镜头切点）</div>
            <div className="dialog-row" style={{ marginBottom: 8 }}>
              {dialogs ? <Button onClick={chooseBgm}>{bgmName ? '更换' : '选择音乐'}</Button> : null}
              {bgmName ? (
                <>
                  <span className="bgm-name" title={bgmName}>
                    {bgmName}
                  </span>
                  <Button onClick={removeBgm}>清除</Button>
                </>
              ) : null}
            </div>
            {bgmName ? (
              <div className="dialog-row">
                <span>音量</span>
                <Slider
                  style={{ flex: 1 }}
                  min={0}
                  max={1}
                  step={0.05}
                  value={bgmVolume}
                  tooltip={{ formatter: (v) => `${Math.round((v ?? 0) * 100)}%` }}
                  onChange={(v) => setBgmVolume(v)}
                  onChangeComplete={(v) => project && storeBgmVolume(project.id, v)}
                />
              </div>
            ) : null}
          </div>
          {!free ? (
            <div className="dialog-row">
              <Button loading={blurbBusy} onClick={aiBlurb}>
                AI 完善
              </Button>
              <span className="note">据正文生成 题材 / 简介 / 书名建议，填入下方供你改</span>
            </div>
          ) : null}
        </>
      ) : null}
      <Form
        key={project?.id ?? 'new'}
        form={form}
        layout="vertical"
        preserve={false}
        initialValues={initialValues}
        onValuesChange={(changed: Partial<FormValues>) => {
          if (changed.content_type !== undefined) form.setFieldValue('genre', keptGenre(changed.content_type, form.getFieldValue('genre')));
        }}
      >
        {!editing ? (
          <Form.Item
            name="content_type"
            label={<Tooltip title="决定选题 / 大纲 / 续写等 AI 的创作模式；创建后不可更改">内容类型</Tooltip>}
          >
            <Select
              options={CONTENT_TYPES.filter((t) => t.id !== 'free').map((t) => ({
                value: t.id,
                label: `${t.label} · ${t.description}`,
              }))}
            />
          </Form.Item>
        ) : null}
        {!editing && effectiveType.hasProductCard && ProductPicker ? (
          <Form.Item
            label={
              <Tooltip title="关联后，脚本骨架和素材铺满会按这个商品来；不选也可以，之后在工作台顶栏随时绑定">
                关联商品（可选）
              </Tooltip>
            }
          >
            <ProductPicker value={productId} onChange={setProductId} />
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
        {effectiveType.id === 'novel' ? (
          <Form.Item name="word_goal" label={<Tooltip title="可选，单位：字">字数目标</Tooltip>}>
            <InputNumber min={0} step={10000} placeholder="如 1000000" style={{ width: '100%' }} />
          </Form.Item>
        ) : null}
        <Form.Item name="summary" label="一句话简介">
          <Input.TextArea rows={3} maxLength={200} placeholder="用一句话概括你的故事…" />
        </Form.Item>
      </Form>
      <Modal
        open={coverDialog}
        title="AI 生成封面"
        okText="生成"
        cancelText="取消"
        onOk={aiCover}
        onCancel={() => setCoverDialog(false)}
        destroyOnHidden
      >
        <p className="note">
          需先在 设置 → 生图 配好图像供应商。竖版封面，画面不含文字。 点「生成」后在后台出图，不阻塞界面，可继续操作，完成后自动更新封面。
        </p>
        <Input.TextArea rows={5} value={coverText} placeholder="封面提示词，可编辑" onChange={(e) => setCoverText(e.target.value)} />
      </Modal>
    </Modal>
  );
}
