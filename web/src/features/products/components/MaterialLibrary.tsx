import { useCallback, useEffect, useState } from 'react';
import { App, Button, Drawer, Form, Input, Modal, Select, Space, Switch, Table, Tag, Tooltip } from 'antd';
import { ImportOutlined } from '@ant-design/icons';
import { materialApi } from '../../../api/commands';
import { errorText, reportFailure } from '../../../api/errors';
import { platform } from '../../../api/platform';
import type { MaterialLibraryItem } from '../../../api/types';
import { useLatestRequest } from '../../../hooks/useLatestRequest';
import { contentType, visualKinds } from '../../../api/contentTypes';
import type { MaterialLibraryProps } from '../../../slots/storyboard';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { feedback } from '../../../lib/feedback';
import { importToast, refusedFileLine, lengthRule, MATERIAL_EXTENSIONS, MATERIAL_VIEWS, materialScope, ownerLabel, productLabel, splitTags, type MaterialView } from '../logic';
import { useProductStore } from '../store';

const OPENER_TIP = '优先用于开头：一键铺满给本章前 3 镜挑素材时，同分的候选里优先用它';

/** The material library ("科普素材库", "带货素材库" in a product work): the private stock footage, its tags and keywords, and which product owns it. */
export function MaterialLibrary({ open, onClose }: MaterialLibraryProps) {
  const { message } = App.useApp();
  const project = useCurrentWorkStore((s) => s.currentProject);
  const products = useProductStore((s) => s.products);
  const productsLoaded = useProductStore((s) => s.loaded);
  const boundId = project && contentType(project.content_type).hasProductCard ? (project.product_id ?? null) : null;
  const bound = boundId !== null;
  const boundProduct = bound ? products.find((p) => p.id === boundId) : undefined;
  const deleted = bound && productsLoaded && !boundProduct;

  const [view, setView] = useState<MaterialView>('product_or_general');
  const [importOwner, setImportOwner] = useState<'product' | 'general'>('product');
  const [items, setItems] = useState<MaterialLibraryItem[]>([]);
  const [loading, setLoading] = useState(false);
  const [importing, setImporting] = useState(false);
  const [editing, setEditing] = useState<MaterialLibraryItem | null>(null);
  const latest = useLatestRequest();

  const reload = useCallback(() => {
    setLoading(true);
    latest(
      materialApi.materialList(null, materialScope(view, boundId)),
      (list) => {
        setItems(list ?? []);
        setLoading(false);
      },
      (e) => {
        setLoading(false);
        message.error(errorText(e));
      },
    );
  }, [latest, view, boundId, message]);

  useEffect(() => {
    if (open) reload();
  }, [open, reload]);
  useEffect(() => {
    if (open && bound) void useProductStore.getState().refreshList();
  }, [open, bound]);

  const owner = bound && !deleted && importOwner === 'product' ? boundId : null;

  const importFiles = async () => {
    if (importing) return;
    const picked = await platform.openDialog({ multiple: true, filters: [{ name: '素材', extensions: MATERIAL_EXTENSIONS }] });
    const paths = picked === null ? [] : Array.isArray(picked) ? picked : [picked];
    if (paths.length === 0) return;
    setImporting(true);
    let ok = 0;
    const refused: string[] = [];
    for (const path of paths) {
      try {
        await materialApi.materialAdd(path, owner);
        ok++;
      } catch (e) {
        refused.push(refusedFileLine(path, errorText(e)));
      }
    }
    setImporting(false);
    // The tick only when every file went in.
    const toast = importToast(ok, paths.length, bound, owner, view);
    if (ok === paths.length) message.success(toast);
    else if (ok > 0) message.warning(toast);
    else message.error(toast);
    if (refused.length) {
      const text = refused.join('；');
      if (bound) message.warning(`有素材导入失败：${text}`);
      else message.error(text);
    }
    reload();
  };

  const remove = (item: MaterialLibraryItem) =>
    feedback().confirm({
      title: '从素材库移除',
      content: '只从库中移除该素材（不删除源文件）。已铺到分镜的画面不受影响。',
      okText: '移除',
      cancelText: '取消',
      okDanger: true,
      onOk: async () => {
        try {
          await materialApi.materialDelete(item.id);
        } catch (e) {
          message.error(errorText(e));
        }
        reload();
      },
    });

  return (
    <Drawer
      open={open}
      onClose={onClose}
      placement="right"
      width={580}
      rootClassName="pd-material-drawer"
      title={project && contentType(project.content_type).hasProductCard ? '带货素材库' : '科普素材库'}
      extra={
        <Button type="primary" icon={<ImportOutlined />} loading={importing} onClick={() => void importFiles()} data-testid="material-import">
          导入素材
        </Button>
      }
    >
      <div className="pd-materials" data-testid="material-library">
        <div className="pd-muted">
          导入你的实拍空镜 / 图表 / 素材并打标签、关键词；「一键铺满」会按每镜检索词从这里匹配填充画面。 素材越多、标签越贴切，铺满越准。
        </div>
        {bound ? (
          <>
            <div>
              {deleted
                ? '本作品绑定的商品已删除：一键铺满仍只用它名下的素材和通用素材；新导入的素材只能归为通用。'
                : `本作品绑定了商品「${boundProduct?.name ?? '…'}」：一键铺满只会用该商品名下的素材和通用素材。`}
            </div>
            <Space wrap>
              <span>显示</span>
              <Select size="small" value={view} onChange={setView} options={MATERIAL_VIEWS.map((v) => ({ value: v.value, label: v.label }))} style={{ width: 150 }} aria-label="显示" />
              <span>导入归属</span>
              <Select
                size="small"
                style={{ width: 120 }}
                value={deleted ? 'general' : importOwner}
                disabled={deleted}
                onChange={setImportOwner}
                options={[
                  { value: 'product', label: '当前商品' },
                  { value: 'general', label: '通用素材' },
                ]}
                aria-label="导入归属"
              />
            </Space>
          </>
        ) : null}
        <Table
          size="small"
          rowKey="id"
          loading={loading}
          pagination={false}
          dataSource={items}
          locale={{ emptyText: '素材库为空，先点右上角「导入素材」' }}
          columns={[
            {
              title: '素材',
              render: (_: unknown, m: MaterialLibraryItem) => (
                <span>
                  {m.kind === 'video' ? <Tag color="blue">视频</Tag> : <Tag color="cyan">图片</Tag>}
                  {m.title}
                </span>
              ),
            },
            {
              title: bound ? '画面类型 / 归属' : '画面类型',
              width: 90,
              render: (_: unknown, m: MaterialLibraryItem) => (
                <div className="pd-material-tags">
                  {m.visual_kind ? <Tag>{m.visual_kind}</Tag> : <span className="pd-muted">未标</span>}
                  {bound && boundId !== null ? (
                    <Tag className="pd-owner" title={ownerLabel(m.product_id, boundId, products)}>
                      {ownerLabel(m.product_id, boundId, products)}
                    </Tag>
                  ) : null}
                  {m.prefer_opening ? (
                    <Tooltip title={OPENER_TIP}>
                      <Tag color="gold">开头</Tag>
                    </Tooltip>
                  ) : null}
                </div>
              ),
            },
            {
              title: '标签',
              width: 160,
              render: (_: unknown, m: MaterialLibraryItem) =>
                m.tags.length ? (
                  <div className="pd-material-tags">
                    {m.tags.map((t) => (
                      <Tag key={t}>{t}</Tag>
                    ))}
                  </div>
                ) : (
                  '—'
                ),
            },
            { title: '关键词', render: (_: unknown, m: MaterialLibraryItem) => m.keywords || '—' },
            {
              title: '操作',
              width: 84,
              render: (_: unknown, m: MaterialLibraryItem) => (
                <Space direction="vertical" size={0}>
                  <Button type="link" size="small" style={{ padding: 0 }} onClick={() => setEditing(m)}>
                    编辑标签/关键词
                  </Button>
                  <Button type="link" size="small" danger style={{ padding: 0 }} onClick={() => remove(m)}>
                    从库移除
                  </Button>
                </Space>
              ),
            },
          ]}
        />
      </div>
      {editing ? (
        <MaterialEditDialog
          item={editing}
          bound={bound}
          kinds={visualKinds('free')}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            reload();
          }}
        />
      ) : null}
    </Drawer>
  );
}

interface EditValues {
  title: string;
  owner: number | 'general';
  visual_kind?: string;
  prefer_opening: boolean;
  keywords: string;
  tags: string;
}

function MaterialEditDialog({ item, bound, kinds, onClose, onSaved }: { item: MaterialLibraryItem; bound: boolean; kinds: readonly string[]; onClose(): void; onSaved(): void }) {
  const { message } = App.useApp();
  const products = useProductStore((s) => s.products);
  const [form] = Form.useForm<EditValues>();
  const [saving, setSaving] = useState(false);
  const ownerKnown = item.product_id === null || products.some((p) => p.id === item.product_id);

  const save = async () => {
    const v = await form.validateFields().catch(() => null);
    if (!v || saving) return;
    setSaving(true);
    await reportFailure(
      message,
      async () => {
        const owner = v.owner === 'general' ? null : v.owner;
        if (bound && owner !== item.product_id) await materialApi.materialSetProduct(item.id, owner);
        await materialApi.materialUpdate(item.id, {
          title: v.title.trim(),
          keywords: v.keywords.trim(),
          tags: splitTags(v.tags),
          visual_kind: v.visual_kind ?? '',
          ...(v.prefer_opening !== item.prefer_opening ? { prefer_opening: v.prefer_opening } : {}),
        });
        onSaved();
      },
      () => setSaving(false),
    );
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
