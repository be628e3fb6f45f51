import { Button, Popconfirm, Switch, Tag, Tooltip } from 'antd';
import { DeleteOutlined, EditOutlined, HolderOutlined } from '@ant-design/icons';
import type { ProductPoint } from '../../../../api/records';
import { pointKindLabel } from '../../logic';
import type { PointsEvent, PointsState } from '../logic';

interface Props {
  point: ProductPoint;
  index: number;
  s: PointsState;
  dispatch(e: PointsEvent): void;
  onDrop(from: number, to: number): void;
  onToggle(enabled: boolean): void;
  onRemove(): void;
}

/** One selling point: dragged to reorder, switched on or off, edited or deleted. */
export function PointRow({ point: p, index: i, s, dispatch, onDrop, onToggle, onRemove }: Props) {
  const { busy, dragFrom, dragOver } = s;
  return (
    <div
      data-testid="point-row"
      data-point-id={p.id}
      tabIndex={-1}
      className={`pd-point${p.enabled === false ? ' pd-point-off' : ''}${dragOver === i && dragFrom !== i ? ' pd-point-over' : ''}`}
      draggable={!busy}
      onDragStart={(e) => {
        if (busy) return e.preventDefault();
        e.dataTransfer.effectAllowed = 'move';
        e.dataTransfer.setData('text/plain', String(i));
        dispatch({ type: 'set', fields: { dragFrom: i } });
      }}
      onDragOver={(e) => {
        if (dragFrom === null) return;
        e.preventDefault();
        dispatch({ type: 'over', index: i });
      }}
      onDragLeave={() => dispatch({ type: 'leave', index: i })}
      onDragEnd={() => dispatch({ type: 'drag-end' })}
      onDrop={(e) => {
        e.preventDefault();
        if (dragFrom !== null) onDrop(dragFrom, i);
      }}
    >
      <Tooltip title="拖动排序">
        <HolderOutlined className="pd-handle" />
      </Tooltip>
      <span className="pd-point-no">{i + 1}</span>
      <Tag>{pointKindLabel(p.kind)}</Tag>
      <div className="pd-point-body">
        <div className="pd-point-text">{p.text}</div>
        {p.evidence ? <div className="pd-muted">依据：{p.evidence}</div> : null}
      </div>
      <Tooltip title={p.enabled !== false ? '参与脚本骨架（点击停用）' : '已停用，不参与脚本骨架（点击启用）'}>
        <Switch size="small" checked={p.enabled !== false} disabled={busy} onChange={onToggle} />
      </Tooltip>
      <Button type="text" size="small" aria-label="编辑卖点" icon={<EditOutlined />} onClick={() => dispatch({ type: 'set', fields: { dialog: { kind: 'edit', point: p } } })} />
      <Popconfirm
        title="删除这条卖点？"
        description="删除后界面不能恢复；已经用到它的分镜保留原文，只是不再关联到卖点。"
        okText="删除"
        okButtonProps={{ danger: true }}
        cancelText="取消"
        onConfirm={onRemove}
      >
        <Button type="text" size="small" danger aria-label="删除卖点" icon={<DeleteOutlined />} />
      </Popconfirm>
    </div>
  );
}
