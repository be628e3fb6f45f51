import { useEffect, useRef } from 'react';
import { useViewStore } from '../../../store/view';
import type { CardBuilder } from './cardBuilder';

// While scrolling, the first card still in view becomes the current shot (once per frame).
export function useCurrentShotOnScroll(scroller: HTMLDivElement | null, builder: CardBuilder): () => void {
  const frame = useRef(0);
  const onScroll = () => {
    builder.scrolled();
    if (frame.current || !scroller) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      // The cards are the scroller's children, in order: a binary search finds the first
      // one in view without walking the built cards' trees or measuring every card above it.
      const cards = scroller.children as HTMLCollectionOf<HTMLElement>;
      const top = scroller.getBoundingClientRect().top + 8;
      let lo = 0;
      let hi = cards.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (cards[mid].getBoundingClientRect().bottom >= top) hi = mid;
        else lo = mid + 1;
      }
      const el = cards[lo];
      if (el?.dataset.cardId) {
        const id = Number(el.dataset.cardId);
        if (useViewStore.getState().storyboardShotId !== id) useViewStore.getState().setStoryboardShotId(id);
      }
    });
  };
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  return onScroll;
}
