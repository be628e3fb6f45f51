// A place in the product library that another page asked to be shown: a
// compliance finding of a product work's card or selling point. The products
// page takes it once that product's detail stands, and marks it as its own
// drawer's 定位 does.
import { create } from 'zustand';

/** Where a finding of the product's texts stands: a card field or one selling point. */
export interface ProductTextPlace {
  kind: 'product' | 'point';
  /** The product's id, or the selling point's. */
  id: number;
  field: string;
}

export interface ProductPlaceRequest {
  productId: number;
  /** Null selects the product without marking anything. */
  place: ProductTextPlace | null;
}

interface ProductPlaceState {
  request: ProductPlaceRequest | null;
  ask(r: ProductPlaceRequest): void;
  /** The place asked for `productId`, and the request cleared; null when there is none to mark. */
  take(productId: number): ProductTextPlace | null;
}

export const useProductPlaceStore = create<ProductPlaceState>()((set, get) => ({
  request: null,
  ask: (request) => set({ request }),
  take: (productId) => {
    const r = get().request;
    if (!r || r.productId !== productId) return null;
    set({ request: null });
    return r.place;
  },
}));
