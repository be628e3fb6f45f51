// A place in the product library that another page asked to be shown: a
// compliance finding of a product work's card or selling point. The products
// page takes it once that product's detail stands, and marks it as its own
// drawer's 定位 does.
import { create } from 'zustand';
import type { ProductTextPlace } from '../slots/products';

export interface ProductPlaceRequest {
  productId: number;
  place: ProductTextPlace;
}

interface ProductPlaceState {
  request: ProductPlaceRequest | null;
  ask(r: ProductPlaceRequest): void;
  /** The request for `productId`, cleared; null when there is none for it. */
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
