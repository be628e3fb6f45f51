import { useEffect, useRef, useState } from 'react';
import { App, Button, Popconfirm, Switch, Tag, Tooltip } from 'antd';
import { DeleteOutlined, EditOutlined, HolderOutlined } from '@ant-design/icons';
import { productApi } from '../../../api/commands';
import { errorText } from '../../../api/errors';
import type { ProductPoint } from '../../../api/records';
import { useChatProviderReady } from '../../../hooks/useChatProviders';
import { moveItem, NO_CHAT_PROVIDER, pointKindLabel, PRODUCT_LIMITS } from '../logic';
import { BatchPasteDialog } from './BatchPasteDialog';
import { ExtractDialog } from '../extract/components/ExtractDialog';
import { PointDialog } from './PointDialog';

interface Props {
  productId: number;
  points: ProductPoint[];
  /** Reads the product again; its points come back through `points`. */
  onReload(): Promise<unknown>;
}

/** "卖点库": the product's selling points in their order, one change at a time. */
export function PointsTab({ productId, points, onReload }: Props) {
  const { message } = App.useApp();
  const ready = useChatProviderReady();
  const [list, setList] = useState(points);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const [dragOver, setDragOver] = useState<number | null>(null);
  const [editing, setEditing] = useState<ProductPoint | 'new' | null>(null);
  const [pasting, setPasting] = useState(false);
  const [extracting, setExtracting] = useState(false);

  useEffect(() => setList(points), [points]);

  /** Runs one change; ignored while another runs. */
  const change = async (run: () => Promise<unknown>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await run();
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const toggle = (p: ProductPoint, enabled: boolean) =>
    change(async () => {
      try {
        await productApi.updateProductPoint(p.id, { text: p.text, evidence: p.evidence ?? '', kind: p.kind || 'feature', enabled });
        await onReload();
      } catch (e) {
        message.error(errorText(e));
      }
    });

  const remove = (p: ProductPoint) =>
    change(async () => {
      try {
        await productApi.deleteProductPoint(p.id);
        message.success('卖点已删除');
        await onReload();
      } catch (e) {
        message.error(errorText(e));
      }
    });

  const drop = (from: number, to: number) => {
    setDragFrom(null);
    setDragOver(null);
    if (from === to || busyRef.current) return;
    const before = list;
    const after = moveItem(list, from, to);
    setList(after);
    void change(async () => {
      try {
        await productApi.reorderProductPoints(
          productId,
          after.map((p) => p.id),
        );
        await onReload();
      } catch (e) {
        setList(before);
        message.error(`排序失败，已还原：${errorText(e)}`);
        await onReload().catch(() => {});
      }
    });
  };

  const full = points.length >= PRODUCT_LIMITS.pointsPerProduct;
  const enabledCount = points.filter((p) => p.enabled !== false).length;
  const aiTip = !ready ? NO_CHAT_PROVIDER : full ? '卖点已满，无法再提炼' : '粘贴商品详情，由 AI 摘录卖点草稿，勾选后才写入';

  return (
    <div className="pd-points" data-testid="points-tab">
      <div className="pd-points-head">
        <strong>卖点库</strong>
        <span className="pd-muted">
          共 {points.length} 条，启用 {enabledCount} 条（单个商品上限 {PRODUCT_LIMITS.pointsPerProduct} 条）
        </span>
        <span className="pd-grow" />
        <Tooltip title={aiTip}>
          <Button disabled={!ready || full} onClick={() => setExtracting(true)}>
            AI 提炼卖点
          </Button>
        </Tooltip>
        <Button onClick={() => setPasting(true)}>批量粘贴</Button>
        <Button type="primary" onClick={() => setEditing('new')}>
          添加卖点
        </Button>
      </div>
      {!ready ? (
        <div className="pd-muted pd-note">
          「AI 提炼卖点」<span className="pd-warn">{NO_CHAT_PROVIDER}</span>（设置 → 聊天）；批量粘贴与手动添加不受影响
        </div>
      ) : null}
      {list.length === 0 ? (
        <div className="pd-muted pd-empty">还没有卖点。点「添加卖点」逐条录入，或「批量粘贴」一次贴多行（自动去编号 / 空行 / 重复）</div>
      ) : (
        <div className="pd-point-list">
          {list.map((p, i) => (
            <div
              key={p.id}
              data-testid="point-row"
              data-point-id={p.id}
              tabIndex={-1}
              className={`pd-point${p.enabled === false ? ' pd-point-off' : ''}${dragOver === i && dragFrom !== i ? ' pd-point-over' : ''}`}
              draggable={!busy}
              onDragStart={(e) => {
                if (busy) return e.preventDefault();
                e.dataTransfer.effectAllowed = 'move';
                e.dataTransfer.setData('text/plain', String(i));
                setDragFrom(i);
              }}
              onDragOver={(e) => {
                if (dragFrom === null) return;
                e.preventDefault();
                if (dragOver !== i) setDragOver(i);
              }}
              onDragLeave={() => setDragOver((o) => (o === i ? null : o))}
              onDragEnd={() => {
                setDragFrom(null);
                setDragOver(null);
              }}
              onDrop={(e) => {
                e.preventDefault();
                if (dragFrom !== null) drop(dragFrom, i);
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
                <Switch size="small" checked={p.enabled !== false} disabled={busy} onChange={(v) => void toggle(p, v)} />
              </Tooltip>
              <Button type="text" size="small" aria-label="编辑卖点" icon={<EditOutlined />} onClick={() => setEditing(p)} />
              <Popconfirm
                title="删除这条卖点？"
                description="删除后界面不能恢复；已经用到它的分镜保留原文，只是不再关联到卖点。"
                okText="删除"
                okButtonProps={{ danger: true }}
                cancelText="取消"
                onConfirm={() => void remove(p)}
              >
                <Button type="text" size="small" danger aria-label="删除卖点" icon={<DeleteOutlined />} />
              </Popconfirm>
            </div>
          ))}
        </div>
      )}
      {editing !== null ? (
        <PointDialog
          productId={productId}
          point={editing === 'new' ? null : editing}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            void onReload();
          }}
        />
      ) : null}
      {pasting ? <BatchPasteDialog productId={productId} onClose={() => setPasting(false)} onAdded={onReload} /> : null}
      {extracting ? (
        <ExtractDialog productId={productId} points={points.length} ready={ready} onClose={() => setExtracting(false)} onAdded={onReload} />
      ) : null}
    </div>
  );
}
