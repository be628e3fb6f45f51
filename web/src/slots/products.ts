// Parts of the products page that other areas supply: the compliance
// drawer for one product. An empty slot shows nothing, and the button that
// opens it stays hidden.
import type { ComponentType } from 'react';
import { slotTable } from './table';

export interface ProductComplianceProps {
  open: boolean;
  onClose(): void;
  productId: number;
  productName: string;
}

export interface ProductsSlots {
  ProductCompliance?: ComponentType<ProductComplianceProps>;
}

export const [productsSlots, fillProductsSlots] = slotTable<ProductsSlots>();
