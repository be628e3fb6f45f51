// The compliance area fills the page's drawer slot.
import '../features/compliance';
import { ProductsPage as Products } from '../features/products';

/** "/products". */
export function ProductsPage() {
  return <Products />;
}
