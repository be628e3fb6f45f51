// The state of the material library drawer: which materials it shows, what
// it imports into, and the one being edited.
import type { MaterialLibraryItem } from '../../../api/types';
import { withFields, type SetFields } from '../../../lib/fields';
import type { MaterialView } from '../logic';

export interface MaterialState {
  view: MaterialView;
  importOwner: 'product' | 'general';
  items: MaterialLibraryItem[];
  loading: boolean;
  importing: boolean;
  editing: MaterialLibraryItem | null;
}

export const MATERIAL_START: MaterialState = {
  view: 'product_or_general',
  importOwner: 'product',
  items: [],
  loading: false,
  importing: false,
  editing: null,
};

type MaterialChange =
  | { type: 'loading' }
  /** The list read, or null when that failed: the materials shown stay. */
  | { type: 'loaded'; items: MaterialLibraryItem[] | null };

export type MaterialEvent = MaterialChange | SetFields<MaterialState>;

export const materialReducer = withFields(function materialReducer(s: MaterialState, e: MaterialChange): MaterialState {
  switch (e.type) {
    case 'loading':
      return { ...s, loading: true };
    case 'loaded':
      return { ...s, loading: false, items: e.items ?? s.items };
  }
});

/** The bound product of a product work, as the drawer speaks of it. */
export function materialBinding(boundId: number | null, products: readonly { id: number; name: string }[], productsLoaded: boolean) {
  const bound = boundId !== null;
  const boundProduct = bound ? products.find((p) => p.id === boundId) : undefined;
  return { bound, boundProduct, deleted: bound && productsLoaded && !boundProduct };
}

export interface EditValues {
  title: string;
  owner: number | 'general';
  visual_kind?: string;
  prefer_opening: boolean;
  keywords: string;
  tags: string;
}
