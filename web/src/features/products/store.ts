import { create } from 'zustand';
import { productApi } from '../../api/commands';
import { errorText } from '../../api/errors';
import type { Product } from '../../api/records';

interface ProductState {
  products: Product[];
  loaded: boolean;
  loading: boolean;
  error: string | null;
  selectedId: number | null;
  /** Loads the list; true when this call's answer became the list. */
  refreshList(): Promise<boolean>;
  select(id: number | null): void;
}

let sequence = 0;

export const useProductStore = create<ProductState>()((set) => ({
  products: [],
  loaded: false,
  loading: false,
  error: null,
  selectedId: null,
  refreshList: async () => {
    const mine = ++sequence;
    set({ loading: true });
    try {
      const products = await productApi.listProducts(null);
      if (mine !== sequence) return false;
      set({ products: products ?? [], loaded: true, loading: false, error: null });
      return true;
    } catch (e) {
      if (mine === sequence) set({ loading: false, error: errorText(e) });
      return false;
    }
  },
  select: (selectedId) => set({ selectedId }),
}));
