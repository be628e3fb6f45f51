// The state of the material library drawer: which materials it shows, what
// it imports into, and the one being edited.
import type { MaterialLibraryItem } from '../../../api/types';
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

export type MaterialEvent =
  | { type: 'view'; view: MaterialView }
  | { type: 'import-owner'; owner: 'product' | 'general' }
  | { type: 'loading' }
  | { type: 'loaded'; items: MaterialLibraryItem[] | null }
  | { type: 'importing'; on: boolean }
  | { type: 'edit'; item: MaterialLibraryItem | null };

export function materialReducer(s: MaterialState, e: MaterialEvent): MaterialState {
  switch (e.type) {
    case 'view':
      return { ...s, view: e.view };
    case 'import-owner':
      return { ...s, importOwner: e.owner };
    case 'loading':
      return { ...s, loading: true };
    case 'loaded':
      return { ...s, loading: false, items: e.items ?? s.items };
    case 'importing':
      return { ...s, importing: e.on };
    case 'edit':
      return { ...s, editing: e.item };
  }
}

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
