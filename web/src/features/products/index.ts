// The product library as other areas meet it: the product picker with its
// "new product" dialog. Loading this area fills the bookshelf's picker slot
// once the product commands exist.
import { features } from '../../lib/features';
import { fillLibrarySlots } from '../../slots/library';
import { ProductPicker } from './components/ProductPicker';

if (features.products) fillLibrarySlots({ ProductPicker });
