// Showing a finding's place on the products page: a card field's form item or
// a selling point's row, scrolled to, outlined for a moment and focused.
import { cancelMark, markWhenShown } from '../../../../lib/markPlace';
import type { ProductTextPlace } from '../../../../slots/products';
import { cardFieldOf } from '../../logic';

/** The element a finding's place stands for: a selling point's row, or the card field's form item. */
function placeElement(root: HTMLElement, place: ProductTextPlace): HTMLElement | null {
  if (place.kind === 'point') return root.querySelector<HTMLElement>(`[data-point-id="${place.id}"]`);
  const field = cardFieldOf(place.field);
  if (!field) return null;
  const form = root.querySelector('[data-testid="product-form"]');
  const control = field === 'specs' ? form?.querySelector('.pd-specs') : form?.querySelector(`#${field}`);
  return control?.closest<HTMLElement>('.ant-form-item') ?? null;
}

const LOCATE_CHANNEL = 'product-place';

/** Scrolls to the place and outlines it for a moment, once its tab shows it (a hidden pane keeps its rows). */
export function markPlace(root: HTMLElement | null, place: ProductTextPlace): void {
  markWhenShown(LOCATE_CHANNEL, root, (r) => placeElement(r, place), {
    show: (el) => {
      el.scrollIntoView({ block: 'center' });
      const target = place.kind === 'product' ? el.querySelector<HTMLElement>('input, textarea') : el;
      target?.focus({ preventScroll: true });
    },
    outline: { className: 'pd-located', ms: 1400 },
  });
}

/** A place still awaited belongs to the product left. */
export const cancelPlaceMark = () => cancelMark(LOCATE_CHANNEL);
