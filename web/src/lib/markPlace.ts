// Showing a place the page was asked to point at. The element may not be
// rendered yet (a tab switched to a moment ago, a list still loading), and on
// a busy machine that takes however long it takes: the mark waits for it by
// watching the DOM, with no fixed give-up. One mark per channel at a time, so
// a second 定位 is never undone by the first one's outline timer.

export interface MarkOptions {
  /** What is done to the element once it shows (scrolling, focusing). */
  show?(el: HTMLElement): void;
  /** A class the element wears for `ms` milliseconds after it shows. */
  outline?: { className: string; ms: number };
}

const marks = new Map<string, () => void>();

/** Whether the element takes up room on the page (a hidden tab's rows do not). */
function rendered(el: HTMLElement): boolean {
  return el.isConnected && el.getClientRects().length > 0;
}

/**
 * Marks what `find` returns inside `root` as soon as it is rendered; until
 * then every change under `root`, and every frame, looks again. A later mark of the same
 * channel, `cancelMark`, or `root` leaving the document ends the wait (and
 * an outline still shown).
 */
export function markWhenShown(
  channel: string,
  root: HTMLElement | null,
  find: (root: HTMLElement) => HTMLElement | null,
  options: MarkOptions = {},
): void {
  cancelMark(channel);
  if (!root) return;
  let observer: MutationObserver | null = null;
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let outlined: HTMLElement | null = null;
  const stop = () => {
    observer?.disconnect();
    observer = null;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
    if (outlined && options.outline) outlined.classList.remove(options.outline.className);
    outlined = null;
    if (marks.get(channel) === stop) marks.delete(channel);
  };
  const attempt = (): boolean => {
    if (!root.isConnected) {
      stop();
      return true;
    }
    const el = find(root);
    if (!el || !rendered(el)) return false;
    observer?.disconnect();
    observer = null;
    cancelAnimationFrame(frame);
    options.show?.(el);
    const outline = options.outline;
    if (!outline) {
      stop();
      return true;
    }
    outlined = el;
    el.classList.add(outline.className);
    timer = setTimeout(stop, outline.ms);
    return true;
  };
  marks.set(channel, stop);
  if (attempt()) return;
  observer = new MutationObserver(() => void attempt());
  observer.observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
  // A control's value changes no attribute: each frame looks too.
  const poll = () => {
    if (!attempt()) frame = requestAnimationFrame(poll);
  };
  frame = requestAnimationFrame(poll);
}

/** Ends the channel's mark: a wait still going on, or an outline still shown. */
export function cancelMark(channel: string): void {
  marks.get(channel)?.();
}
