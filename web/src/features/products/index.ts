// The product library: its page, and what other areas meet of it (the
// bookshelf's product picker, the workspace's product binding, the
// storyboard's product script, material library and fill result). Loading
// this area fills those slots once the product commands exist.
import { features } from '../../lib/features';
import { fillLibrarySlots } from '../../slots/library';
import { fillStoryboardSlots } from '../../slots/storyboard';
import { fillWorkspaceSlots } from '../../slots/workspace';
import { BindingChip } from './components/BindingChip';
import { MaterialFillResult } from './components/MaterialFillResult';
import { MaterialLibrary } from './materials/components/MaterialLibrary';
import { ProductPicker } from './components/ProductPicker';
import { ProductScriptDialog } from './script/components/ProductScriptDialog';
import './components/products.css';

if (features.products) {
  fillLibrarySlots({ ProductPicker });
  fillWorkspaceSlots({ ProductBindingBar: BindingChip });
  fillStoryboardSlots({ ProductScriptDialog });
}
if (features.stockFootage) fillStoryboardSlots({ MaterialLibrary, MaterialFillResultBox: MaterialFillResult });

export { ProductsPage } from './page/components/ProductsPage';
