import { Alert, Button, Empty, Spin, Tag } from 'antd';
import type { Product } from '../../../../api/records';
import { productSubline } from '../../logic';
import { useProductStore } from '../../store';

interface Props {
  shown: Product[];
  total: number;
  loaded: boolean;
  error: string | null;
  selectedId: number | null;
  twins: ReadonlyMap<number, string>;
  onChoose(id: number): void;
}

/** The left column's list: a spinner, the failed first load, nothing to show, or the products. */
export function ProductList({ shown, total, loaded, error, selectedId, twins, onChoose }: Props) {
  if (!loaded && !error) return <Spin style={{ display: 'block', margin: '40px auto' }} />;
  if (!loaded && error)
    return (
      <Alert
        type="error"
        showIcon
        message="商品列表加载失败"
        description={error}
        action={
          <Button size="small" onClick={() => void useProductStore.getState().refreshList()}>
            重试
          </Button>
        }
      />
    );
  if (shown.length === 0) return <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} description={total ? '没有匹配的商品' : '还没有商品'} />;
  return (
    <div className="pd-items" role="listbox" aria-label="商品列表">
      {shown.map((p) => (
        <div
          key={p.id}
          role="option"
          tabIndex={0}
          aria-selected={p.id === selectedId}
          data-product-id={p.id}
          className={`pd-item${p.id === selectedId ? ' pd-item-on' : ''}`}
          onClick={() => onChoose(p.id)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' || e.key === ' ') {
              e.preventDefault();
              onChoose(p.id);
            }
          }}
        >
          <div className="pd-item-name">
            <span>{p.name}</span>
            {p.risk_level === 'strict' ? <Tag color="warning">严格</Tag> : null}
          </div>
          <div className="pd-item-sub">
            {twins.has(p.id) ? <span className="pd-item-twin">{twins.get(p.id)} · </span> : null}
            {productSubline(p)}
          </div>
        </div>
      ))}
    </div>
  );
}
