// The state of the products page beside the list (which the area's store
// holds): the selected product's detail, the dialogs and the drawer.
import type { ProductDetail, TtsVoice } from '../../../api/types';

export type DetailTab = 'card' | 'points';

export interface PageState {
  search: string;
  detail: ProductDetail | null;
  detailLoading: boolean;
  voices: TtsVoice[];
  dirty: boolean;
  creating: boolean;
  importing: boolean;
  /** The product whose compliance drawer is open; another selection closes it. */
  checking: number | null;
  tab: DetailTab;
}

export const PAGE_START: PageState = {
  search: '',
  detail: null,
  detailLoading: false,
  voices: [],
  dirty: false,
  creating: false,
  importing: false,
  checking: null,
  tab: 'card',
};

export type PageEvent =
  | { type: 'search'; text: string }
  /** Another product selected: its detail is read afresh, on its card. */
  | { type: 'selected'; id: number | null }
  | { type: 'detail-loading' }
  | { type: 'detail'; detail: ProductDetail | null }
  | { type: 'detail-done' }
  /** The product is gone (deleted here or elsewhere). */
  | { type: 'gone' }
  | { type: 'voices'; voices: TtsVoice[] }
  | { type: 'dirty'; dirty: boolean }
  | { type: 'creating'; on: boolean }
  | { type: 'importing'; on: boolean }
  | { type: 'checking'; id: number | null }
  | { type: 'tab'; tab: DetailTab };

export function pageReducer(s: PageState, e: PageEvent): PageState {
  switch (e.type) {
    case 'search':
      return { ...s, search: e.text };
    case 'selected':
      return { ...s, detail: s.detail && s.detail.product.id === e.id ? s.detail : null, tab: 'card', detailLoading: e.id === null ? false : s.detailLoading };
    case 'detail-loading':
      return { ...s, detailLoading: true };
    case 'detail':
      return { ...s, detail: e.detail };
    case 'detail-done':
      return { ...s, detailLoading: false };
    case 'gone':
      return { ...s, detail: null, dirty: false };
    case 'voices':
      return { ...s, voices: e.voices };
    case 'dirty':
      return s.dirty === e.dirty ? s : { ...s, dirty: e.dirty };
    case 'creating':
      return { ...s, creating: e.on };
    case 'importing':
      return { ...s, importing: e.on };
    case 'checking':
      return { ...s, checking: e.id };
    case 'tab':
      return { ...s, tab: e.tab };
  }
}
