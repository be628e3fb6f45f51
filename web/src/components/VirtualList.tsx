import { Fragment, useCallback, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type Key, type ReactNode } from 'react';
import { indexAt, itemOffsets, navigate, scrollToShow, visibleRange, type NavKey } from './virtualRange';
import './virtualList.css';

export interface VirtualListProps {
  count: number;
  /** One height for all items, or each item's; the items' own boxes must keep to it. */
  itemHeight: number | ((index: number) => number);
  itemKey(index: number): Key;
  /** `active` is the keyboard's highlight. */
  renderItem(index: number, active: boolean): ReactNode;
  /** An item kept in view: scrolled to whenever it (or the list) changes. */
  scrollToIndex?: number | null;
  /** Enter on the highlighted item. */
  onActivate?(index: number): void;
  /**
   * Consecutive items of one section go into one element from renderSection
   * (e.g. a volume's heading and chapters), which must not make a box of its
   * own (`display: contents`): items are placed against the list.
   */
  sectionOf?(index: number): Key;
  renderSection?(section: Key, children: ReactNode): ReactNode;
  /** Items rendered beyond each edge of the viewport. */
  overscan?: number;
  className?: string;
  /** Height assumed before the first measure (and where nothing is laid out); the window's by default. */
  initialHeight?: number;
  'aria-label'?: string;
  'data-testid'?: string;
}

/** The list is never taller than the window: its height covers the list before it is measured. */
const windowHeight = () => (typeof window !== 'undefined' && window.innerHeight > 0 ? window.innerHeight : 600);

const NAV_KEYS = new Set<string>(['ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']);

/**
 * A scrolling list that renders only the items in view, so that thousands of
 * rows cost what a screenful costs. Arrow keys, Home/End and PageUp/PageDown
 * move a highlight while the list has focus; Enter activates it.
 */
export function VirtualList({
  count,
  itemHeight,
  itemKey,
  renderItem,
  scrollToIndex,
  onActivate,
  sectionOf,
  renderSection,
  overscan = 6,
  className,
  initialHeight,
  ...rest
}: VirtualListProps) {
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(() => initialHeight ?? windowHeight());
  const [active, setActive] = useState(-1);
  const offsets = useMemo(() => itemOffsets(count, itemHeight), [count, itemHeight]);
  const total = offsets[count] ?? 0;
  // Whether the list's own height has been read.
  const measured = useRef(false);

  const show = useCallback(
    (index: number) => {
      const el = box.current;
      if (!el) return;
      const to = scrollToShow(offsets, index, el.scrollTop, el.clientHeight || viewport);
      if (to !== null) {
        el.scrollTop = to;
        setScrollTop(el.scrollTop);
      }
    },
    [offsets, viewport],
  );

  // Only a new index scrolls: the writer may have scrolled away from the kept item meanwhile.
  // Before the first measure the list is at its top, and an item within the
  // height assumed for it waits for that measure: reading the list's box now
  // would lay the page out ahead of its first frame.
  const keep = (index: number) => {
    if (!measured.current && offsets[index + 1] <= viewport) return;
    show(index);
  };
  const keepRef = useRef({ keep, show, index: scrollToIndex });
  keepRef.current = { keep, show, index: scrollToIndex };
  useLayoutEffect(() => {
    if (scrollToIndex !== null && scrollToIndex !== undefined) keepRef.current.keep(scrollToIndex);
  }, [scrollToIndex]);

  // The height comes with the observer's reports, the first once the first
  // frame is laid out; the kept item is brought into view then, if it waited.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => {
      if (el.clientHeight <= 0) return;
      setViewport(el.clientHeight);
      if (measured.current) return;
      measured.current = true;
      const { show: showNow, index } = keepRef.current;
      if (index !== null && index !== undefined) showNow(index);
    };
    if (typeof ResizeObserver === 'undefined') {
      measure();
      return;
    }
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // A shorter list keeps the highlight within it.
  const highlighted = active < count ? active : -1;

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    // Keys typed into a field inside an item are the field's.
    if (e.target !== e.currentTarget) return;
    if (NAV_KEYS.has(e.key)) {
      e.preventDefault();
      const perPage = Math.max(1, indexAt(offsets, scrollTop + viewport) - indexAt(offsets, scrollTop));
      const next = navigate(e.key as NavKey, highlighted, count, perPage);
      setActive(next);
      show(next);
    } else if ((e.key === 'Enter' || e.key === ' ') && highlighted >= 0) {
      e.preventDefault();
      onActivate?.(highlighted);
    }
  };

  const { start, end } = visibleRange(offsets, scrollTop, viewport, overscan);
  const items: ReactNode[] = [];
  let run: ReactNode[] = [];
  let section: Key | null = null;
  const closeSection = () => {
    if (section !== null && renderSection) items.push(<Fragment key={`s:${section}`}>{renderSection(section, run)}</Fragment>);
    else items.push(...run);
    run = [];
  };
  for (let i = start; i < end; i++) {
    if (sectionOf) {
      const s = sectionOf(i);
      if (s !== section) {
        closeSection();
        section = s;
      }
    }
    run.push(
      <div
        key={itemKey(i)}
        className="vlist-item"
        style={{ top: offsets[i], height: offsets[i + 1] - offsets[i] }}
        onMouseDown={() => setActive(i)}
      >
        {renderItem(i, i === highlighted)}
      </div>,
    );
  }
  closeSection();

  return (
    <div
      ref={box}
      className={className ? `vlist ${className}` : 'vlist'}
      tabIndex={0}
      onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
      onKeyDown={onKeyDown}
      {...rest}
    >
      <div className="vlist-inner" style={{ height: total }}>
        {items}
      </div>
    </div>
  );
}
