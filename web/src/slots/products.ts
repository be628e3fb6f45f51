// Parts of the products page that other areas supply: the compliance
// drawer for one product. An empty slot shows nothing, and the button that
// opens it stays hidden.
import type { ComponentType } from 'react';
import type { ProductTextPlace } from '../store/productPlace';
import { slotTable } from './table';

export type { ProductTextPlace };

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
