import { useEffect, useMemo, useState } from 'react';
import { Button, Select, Space } from 'antd';
import { productApi } from '../../../api/commands';
import type { ProductPickerProps } from '../../../slots/library';
import { pickerLabels, sameLabelIds } from '../logic';
import { useProductStore } from '../store';
import { NewProductDialog } from './NewProductDialog';

/** A searchable choice among the product library's products, with a way to add one. */
export function ProductPicker({ value, onChange, placeholder, defaultNewName }: ProductPickerProps) {
  const products = useProductStore((s) => s.products);
  const loading = useProductStore((s) => s.loading);
  const [creating, setCreating] = useState(false);
  // Selling-point counts of the products that share a name, to tell them apart.
  const [pointCounts, setPointCounts] = useState<ReadonlyMap<number, number>>(new Map());

  useEffect(() => {
    useProductStore.getState().refreshList();
  }, []);

  const twins = sameLabelIds(products).join(',');
  useEffect(() => {
    if (!twins) return;
    let live = true;
    void Promise.all(
      twins.split(',').map((id) =>
        productApi.getProduct(Number(id)).then(
          (d) => [Number(id), d.points.length] as const,
          () => null,
        ),
      ),
    ).then((counts) => {
      if (live) setPointCounts(new Map(counts.filter((c) => c !== null)));
    });
    return () => {
      live = false;
    };
  }, [twins]);
  const labels = useMemo(() => pickerLabels(products, pointCounts), [products, pointCounts]);

  return (
    <Space.Compact style={{ width: '100%' }}>
      <Select
        style={{ flex: 1 }}
        showSearch={{ optionFilterProp: 'label' }}
        allowClear
        value={value ?? undefined}
        placeholder={placeholder ?? '选择已有商品'}
        loading={loading}
        notFoundContent={loading ? '加载中…' : '商品库还没有商品，点右侧「新建商品」'}
        options={products.map((p) => ({ value: p.id, label: labels.get(p.id) }))}
        onChange={(v) => onChange?.(v ?? null)}
      />
      <Button onClick={() => setCreating(true)}>新建商品</Button>
      <NewProductDialog
        open={creating}
        defaultName={defaultNewName}
        onCancel={() => setCreating(false)}
        onCreated={(id) => {
          setCreating(false);
          useProductStore.getState().refreshList();
          onChange?.(id);
        }}
      />
    </Space.Compact>
  );
}
