// The product library: its page, and what other areas meet of it (the
// bookshelf's product picker, the workspace's product binding). Loading this
// area fills those slots once the product commands exist.
import { features } from '../../lib/features';
import { fillLibrarySlots } from '../../slots/library';
import { fillWorkspaceSlots } from '../../slots/workspace';
import { BindingChip } from './components/BindingChip';
import { ProductPicker } from './components/ProductPicker';
import './components/products.css';

if (features.products) {
  fillLibrarySlots({ ProductPicker });
  fillWorkspaceSlots({ ProductBindingBar: BindingChip });
}

export { ProductsPage } from './components/ProductsPage';
