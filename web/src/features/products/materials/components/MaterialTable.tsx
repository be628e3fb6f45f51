import { Button, Space, Table, Tag, Tooltip } from 'antd';
import type { Product } from '../../../../api/records';
import type { MaterialLibraryItem } from '../../../../api/types';
import { ownerLabel } from '../../logic';

const OPENER_TIP = '优先用于开头：一键铺满给本章前 3 镜挑素材时，同分的候选里优先用它';

interface Props {
  items: MaterialLibraryItem[];
  loading: boolean;
  boundId: number | null;
  products: readonly Product[];
  onEdit(m: MaterialLibraryItem): void;
  onRemove(m: MaterialLibraryItem): void;
}

/** The materials with their kind, owner, tags and keywords. */
export function MaterialTable({ items, loading, boundId, products, onEdit, onRemove }: Props) {
  const bound = boundId !== null;
  return (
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
              {boundId !== null ? (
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
              <Button type="link" size="small" style={{ padding: 0 }} onClick={() => onEdit(m)}>
                编辑标签/关键词
              </Button>
              <Button type="link" size="small" danger style={{ padding: 0 }} onClick={() => onRemove(m)}>
                从库移除
              </Button>
            </Space>
          ),
        },
      ]}
    />
  );
}
