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
  /** Height assumed before the first measure (and where nothing is laid out). */
  initialHeight?: number;
  'aria-label'?: string;
  'data-testid'?: string;
}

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
  initialHeight = 600,
  ...rest
}: VirtualListProps) {
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(initialHeight);
  const [active, setActive] = useState(-1);
  const offsets = useMemo(() => itemOffsets(count, itemHeight), [count, itemHeight]);
  const total = offsets[count] ?? 0;

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => {
      if (el.clientHeight > 0) setViewport(el.clientHeight);
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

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
  const showRef = useRef(show);
  showRef.current = show;
  useLayoutEffect(() => {
    if (scrollToIndex !== null && scrollToIndex !== undefined) showRef.current(scrollToIndex);
  }, [scrollToIndex]);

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
