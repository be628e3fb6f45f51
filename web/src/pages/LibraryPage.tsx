import { Bookshelf } from '../features/library';
import { fillLibrarySlotsLater } from '../slots/library';

// The product picker of the new-work dialog comes with the products area's
// script, which the bookshelf's first paint does not wait for (the
// workspace's script, fetched after it, brings it too).
fillLibrarySlotsLater(() => import('../features/products'));

/** "/library". */
export function LibraryPage() {
  return <Bookshelf />;
}
