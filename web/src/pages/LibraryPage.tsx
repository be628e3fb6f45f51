import '../features/products';
import { Bookshelf } from '../features/library';

/** "/library". */
export function LibraryPage() {
  return <Bookshelf />;
}
