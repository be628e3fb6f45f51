import { useEffect, useReducer, useRef } from 'react';
import { Button, Tooltip } from 'antd';
import type { ProductPoint } from '../../../../api/records';
import { useChatProviderReady } from '../../../../hooks/useChatProviders';
import { moveItem, NO_CHAT_PROVIDER, PRODUCT_LIMITS } from '../../logic';
import { ExtractDialog } from '../../extract/components/ExtractDialog';
import { deletePoint, reorderPoints, setPointEnabled } from '../actions';
import { pointsReducer, pointsStart, type PointsDialog } from '../logic';
import { BatchPasteDialog } from './BatchPasteDialog';
import { PointDialog } from './PointDialog';
import { PointRow } from './PointRow';

interface Props {
  productId: number;
  points: ProductPoint[];
  /** Reads the product again; its points come back through `points`. */
  onReload(): Promise<unknown>;
}

/** "卖点库": the product's selling points in their order, one change at a time. */
export function PointsTab({ productId, points, onReload }: Props) {
  const ready = useChatProviderReady();
  const [s, dispatch] = useReducer(pointsReducer, points, pointsStart);
  const busyRef = useRef(false);

  useEffect(() => dispatch({ type: 'set', fields: { list: points } }), [points]);

  /** Runs one change; ignored while another runs. */
  const change = async (run: () => Promise<unknown>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    dispatch({ type: 'set', fields: { busy: true } });
    try {
      await run();
    } finally {
      busyRef.current = false;
      dispatch({ type: 'set', fields: { busy: false } });
    }
  };

  const drop = (from: number, to: number) => {
    if (from === to || busyRef.current) return dispatch({ type: 'drag-end' });
    const before = s.list;
    dispatch({ type: 'moved', from, to });
    const ids = moveItem(before, from, to).map((p) => p.id);
    void change(async () => {
      if (!(await reorderPoints(productId, ids, onReload))) dispatch({ type: 'set', fields: { list: before } });
    });
  };

  const full = points.length >= PRODUCT_LIMITS.pointsPerProduct;
  const enabledCount = points.filter((p) => p.enabled !== false).length;
  const aiTip = !ready ? NO_CHAT_PROVIDER : full ? '卖点已满，无法再提炼' : '粘贴商品详情，由 AI 摘录卖点草稿，勾选后才写入';
  const open = (dialog: PointsDialog) => dispatch({ type: 'set', fields: { dialog } });
  const close = () => open(null);

  return (
    <div className="pd-points" data-testid="points-tab">
      <div className="pd-points-head">
        <strong>卖点库</strong>
        <span className="pd-muted">
          共 {points.length} 条，启用 {enabledCount} 条（单个商品上限 {PRODUCT_LIMITS.pointsPerProduct} 条）
        </span>
        <span className="pd-grow" />
        <Tooltip title={aiTip}>
          <Button disabled={!ready || full} onClick={() => open({ kind: 'extract' })}>
            AI 提炼卖点
          </Button>
        </Tooltip>
        <Button onClick={() => open({ kind: 'paste' })}>批量粘贴</Button>
        <Button type="primary" onClick={() => open({ kind: 'edit', point: null })}>
          添加卖点
        </Button>
      </div>
      {!ready ? (
        <div className="pd-muted pd-note">
          「AI 提炼卖点」<span className="pd-warn">{NO_CHAT_PROVIDER}</span>（设置 → 聊天）；批量粘贴与手动添加不受影响
        </div>
      ) : null}
      {s.list.length === 0 ? (
        <div className="pd-muted pd-empty">还没有卖点。点「添加卖点」逐条录入，或「批量粘贴」一次贴多行（自动去编号 / 空行 / 重复）</div>
      ) : (
        <div className="pd-point-list">
          {s.list.map((p, i) => (
            <PointRow
              key={p.id}
              point={p}
              index={i}
              s={s}
              dispatch={dispatch}
              onDrop={drop}
              onToggle={(v) => void change(() => setPointEnabled(p, v, onReload))}
              onRemove={() => void change(() => deletePoint(p, onReload))}
            />
          ))}
        </div>
      )}
      {s.dialog?.kind === 'edit' ? (
        <PointDialog
          productId={productId}
          point={s.dialog.point}
          onClose={close}
          onSaved={() => {
            close();
            void onReload();
          }}
        />
      ) : null}
      {s.dialog?.kind === 'paste' ? <BatchPasteDialog productId={productId} onClose={close} onAdded={onReload} /> : null}
      {s.dialog?.kind === 'extract' ? <ExtractDialog productId={productId} points={points.length} ready={ready} onClose={close} onAdded={onReload} /> : null}
    </div>
  );
}
