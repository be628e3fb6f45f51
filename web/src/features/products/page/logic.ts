// The state of the products page beside the list (which the area's store
// holds): the selected product's detail, the dialogs and the drawer.
import type { ProductDetail, TtsVoice } from '../../../api/types';
import { withFields, type SetFields } from '../../../lib/fields';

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

type PageChange =
  /** Another product selected: its detail is read afresh, on its card. */
  | { type: 'selected'; id: number | null }
  | { type: 'detail-loading' }
  | { type: 'detail-done' }
  /** The product is gone (deleted here or elsewhere). */
  | { type: 'gone' }
  | { type: 'dirty'; dirty: boolean };

export type PageEvent = PageChange | SetFields<PageState>;

export const pageReducer = withFields(function pageReducer(s: PageState, e: PageChange): PageState {
  switch (e.type) {
    case 'selected':
      return { ...s, detail: s.detail && s.detail.product.id === e.id ? s.detail : null, tab: 'card', detailLoading: e.id === null ? false : s.detailLoading };
    case 'detail-loading':
      return { ...s, detailLoading: true };
    case 'detail-done':
      return { ...s, detailLoading: false };
    case 'gone':
      return { ...s, detail: null, dirty: false };
    case 'dirty':
      return s.dirty === e.dirty ? s : { ...s, dirty: e.dirty };
  }
});
