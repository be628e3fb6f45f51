import type { ProductComplianceProps } from '../../../slots/products';
import { ComplianceDrawer } from './ComplianceDrawer';

/** The drawer over one product's card and selling points, for the products page. */
export function ProductCompliance({ open, onClose, productId, productName, onLocate }: ProductComplianceProps) {
  return <ComplianceDrawer open={open} onClose={onClose} context={{ kind: 'product', productId, productName, onLocate }} />;
}
