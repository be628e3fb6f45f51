// The product library: its page, and what other areas meet of it (the
// bookshelf's product picker, the workspace's product binding). Loading this
// area fills those slots once the product commands exist.
import { features } from '../../lib/features';
import { fillLibrarySlots } from '../../slots/library';
import { ProductPicker } from './components/ProductPicker';

if (features.products) fillLibrarySlots({ ProductPicker });

export { ProductsPage } from './components/ProductsPage';
