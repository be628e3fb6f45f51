import { useEffect, useMemo, useState } from 'react';
import { Button, Select, Space } from 'antd';
import type { ProductPickerProps } from '../../../slots/library';
import { pickerLabels } from '../logic';
import { useProductStore } from '../store';
import { useTwinDetails } from '../useTwinDetails';
import { NewProductDialog } from './NewProductDialog';

/** A searchable choice among the product library's products, with a way to add one. */
export function ProductPicker({ value, onChange, placeholder, defaultNewName }: ProductPickerProps) {
  const products = useProductStore((s) => s.products);
  const loading = useProductStore((s) => s.loading);
  const [creating, setCreating] = useState(false);
  useEffect(() => {
    useProductStore.getState().refreshList();
  }, []);

  const details = useTwinDetails(products);
  const labels = useMemo(() => pickerLabels(products, details), [products, details]);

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
