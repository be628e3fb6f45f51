// Parts of the products page that other areas supply: the compliance
// drawer for one product. An empty slot shows nothing, and the button that
// opens it stays hidden.
import type { ComponentType } from 'react';
import { slotTable } from './table';

/** Where a finding of the product's texts stands: a card field or one selling point. */
export interface ProductTextPlace {
  kind: 'product' | 'point';
  /** The product's id, or the selling point's. */
  id: number;
  field: string;
}

export interface ProductComplianceProps {
  open: boolean;
  onClose(): void;
  productId: number;
  productName: string;
  /** A finding's 定位: the page shows the field or the selling point. */
  onLocate?(place: ProductTextPlace): void;
}

export interface ProductsSlots {
  ProductCompliance?: ComponentType<ProductComplianceProps>;
}

export const [productsSlots, fillProductsSlots] = slotTable<ProductsSlots>();
