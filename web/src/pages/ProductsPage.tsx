import { ProductsPage as Products } from '../features/products';

/** "/products". */
export function ProductsPage() {
  return <Products />;
}
