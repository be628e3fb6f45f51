import { Button, Tabs } from 'antd';
import { SafetyCertificateOutlined } from '@ant-design/icons';
import type { ProductDetail, TtsVoice } from '../../../../api/types';
import { productsSlots } from '../../../../slots/products';
import { useProductPlaceStore } from '../../../../store/productPlace';
import type { NormalizedProduct } from '../../logic';
import { PointsTab } from '../../points/components/PointsTab';
import { ProductForm } from '../../components/ProductForm';
import type { DetailTab } from '../logic';

interface Props {
  detail: ProductDetail;
  voices: TtsVoice[];
  tab: DetailTab;
  checking: boolean;
  onTab(tab: DetailTab): void;
  onCheck(on: boolean): void;
  onDirty(dirty: boolean): void;
  onSave(changes: Partial<NormalizedProduct>): Promise<boolean>;
  onRemove(): void;
  onReload(): Promise<unknown>;
}

/** One product: its head, the card and selling-point tabs, and its compliance drawer. */
export function ProductDetailPane({ detail, voices, tab, checking, onTab, onCheck, onDirty, onSave, onRemove, onReload }: Props) {
  const { product, points } = detail;
  const ProductCompliance = productsSlots.ProductCompliance;
  return (
    <div className="pd-detail" data-testid="product-detail">
      <div className="pd-detail-head">
        <div>
          <h2 className="pd-detail-name">{product.name}</h2>
          <div className="pd-muted">
            创建于 {product.created_at} · 最近修改 {product.updated_at}
          </div>
        </div>
        <Button danger onClick={onRemove}>
          删除商品
        </Button>
      </div>
      <Tabs
        activeKey={tab}
        onChange={(k) => onTab(k as DetailTab)}
        tabBarExtraContent={
          ProductCompliance ? (
            <Button icon={<SafetyCertificateOutlined />} onClick={() => onCheck(true)}>
              对该商品做合规体检
            </Button>
          ) : null
        }
        items={[
          {
            key: 'card',
            label: '基本信息',
            children: <ProductForm key={product.id} product={product} voices={voices} onDirty={onDirty} onSave={onSave} />,
          },
          {
            key: 'points',
            label: `卖点库（${points.length}）`,
            children: <PointsTab productId={product.id} points={points} onReload={onReload} />,
          },
        ]}
      />
      {ProductCompliance ? (
        <ProductCompliance
          open={checking}
          onClose={() => onCheck(false)}
          productId={product.id}
          productName={product.name}
          onLocate={(place) => useProductPlaceStore.getState().ask({ productId: product.id, place })}
        />
      ) : null}
    </div>
  );
}
