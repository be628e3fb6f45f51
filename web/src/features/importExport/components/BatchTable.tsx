// The batch import's preview: one editable row per work, its chapters and
// front matter under the row.
import { Input, Table, Tag } from 'antd';
import { countsLabel, hasBible, metaCounts, type BatchRow } from '../logic';

function RowDetail({ row }: { row: BatchRow }) {
  const names = (row.meta?.characters ?? []).map((c) => c.name ?? '').filter(Boolean);
  const terms = (row.meta?.worldbuilding ?? []).map((w) => w.term ?? '').filter(Boolean);
  const events = (row.meta?.timeline ?? []).map((t) => t.event ?? '').filter(Boolean);
  return (
    <div className="io-detail">
      <div>
        章节（{row.chapters.length}）：{row.chapters.map((c) => c.title).join(' / ') || '—'}
      </div>
      {names.length ? <div>角色：{names.join('、')}</div> : null}
      {terms.length ? <div>世界观：{terms.join('、')}</div> : null}
      {events.length ? <div>时间线：{events.join('、')}</div> : null}
    </div>
  );
}

export function BatchTable({ rows, onEdit }: { rows: BatchRow[]; onEdit(source: string, field: 'editTitle' | 'editGenre', value: string): void }) {
  const columns = [
    {
      title: '作品名',
      width: 190,
      render: (_: unknown, r: BatchRow) => <Input size="small" placeholder="作品名" value={r.editTitle} onChange={(e) => onEdit(r.source, 'editTitle', e.target.value)} />,
    },
    {
      title: '题材',
      width: 100,
      render: (_: unknown, r: BatchRow) => <Input size="small" placeholder="—" value={r.editGenre} onChange={(e) => onEdit(r.source, 'editGenre', e.target.value)} />,
    },
    { title: '章节', width: 60, align: 'center' as const, render: (_: unknown, r: BatchRow) => r.chapters.length },
    {
      title: '元数据',
      width: 180,
      render: (_: unknown, r: BatchRow) => {
        if (!r.has_front_matter) return <Tag>无</Tag>;
        const m = metaCounts(r.meta);
        return (
          <>
            <Tag color="green">front-matter</Tag>
            {hasBible(m) ? <span className="io-hint">{countsLabel(m)}</span> : null}
          </>
        );
      },
    },
    {
      title: '状态',
      render: (_: unknown, r: BatchRow) => (r.warning ? <Tag color="warning">{r.warning}</Tag> : <Tag color="blue">就绪</Tag>),
    },
  ];
  return (
    <Table
      size="small"
      rowKey="source"
      pagination={false}
      scroll={{ y: 320 }}
      columns={columns}
      dataSource={rows}
      expandable={{ rowExpandable: (r) => r.chapters.length > 0 || !!r.meta, expandedRowRender: (r) => <RowDetail row={r} /> }}
    />
  );
}
