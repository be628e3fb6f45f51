import { useEffect, useRef, useState } from 'react';
import { Tooltip } from 'antd';

interface Shown {
  text: string;
  rect: { left: number; top: number; width: number; height: number };
}

const DELAY_MS = 150;

/** Takes the title over so that the browser shows nothing of its own. */
function adoptTitle(el: Element): string | null {
  const t = el.getAttribute('title');
  if (t !== null) {
    el.removeAttribute('title');
    el.setAttribute('data-native-title', t);
    if (!el.hasAttribute('aria-label') && t) el.setAttribute('aria-label', t);
    return t;
  }
  return el.getAttribute('data-native-title');
}

/** The control a press landed on, as a whole (its icon or label included). */
const pressedControl = (t: EventTarget | null): Element | null => {
  const el = t instanceof Element ? t : null;
  return el?.closest('button, a, label, [role="button"], [role="tab"], [role="menuitem"], .ant-select, .ant-segmented-item, .rail-entry, [title], [data-native-title]') ?? el;
};

// The UI library closes a tooltip a moment after the pointer leaves its
// control; until then one left over from a press must stay hidden.
const LIBRARY_CLOSE_MS = 250;

/**
 * A press hides every tooltip of the UI library as well: its own tooltips stay
 * while the pointer rests on what was clicked, over the dialog or menu that
 * the click opened. They come back once the pointer has entered something
 * else and the pressed control's own tooltip has had time to close.
 */
function useTooltipsHiddenByPress() {
  useEffect(() => {
    let pressed: Element | null = null;
    let timer: number | undefined;
    const onDown = (ev: PointerEvent) => {
      window.clearTimeout(timer);
      pressed = pressedControl(ev.target);
      document.body.classList.add('tooltips-pressed');
    };
    const onOver = (ev: PointerEvent) => {
      if (!pressed || (ev.target instanceof Node && pressed.contains(ev.target))) return;
      pressed = null;
      window.clearTimeout(timer);
      timer = window.setTimeout(() => document.body.classList.remove('tooltips-pressed'), LIBRARY_CLOSE_MS);
    };
    window.addEventListener('pointerdown', onDown, true);
    document.addEventListener('pointerover', onOver, true);
    return () => {
      window.clearTimeout(timer);
      window.removeEventListener('pointerdown', onDown, true);
      document.removeEventListener('pointerover', onOver, true);
      document.body.classList.remove('tooltips-pressed');
    };
  }, []);
}

/** Shows the UI library's tooltip for plain elements that carry a title. */
export function TooltipLayer() {
  const [shown, setShown] = useState<Shown | null>(null);
  const timer = useRef<number | undefined>(undefined);
  const current = useRef<Element | null>(null);
  useTooltipsHiddenByPress();

  useEffect(() => {
    // What was pressed shows no title again until the pointer has left it.
    let pressed: Element | null = null;
    const hide = () => {
      window.clearTimeout(timer.current);
      current.current = null;
      setShown(null);
    };
    const onOver = (ev: PointerEvent) => {
      const target = ev.target as Element | null;
      if (pressed && target instanceof Node && pressed.contains(target)) return;
      pressed = null;
      const el = target?.closest?.('[title], [data-native-title]') ?? null;
      if (el === current.current) return;
      hide();
      if (!el) return;
      const text = adoptTitle(el);
      current.current = el;
      if (!text) return;
      timer.current = window.setTimeout(() => {
        if (current.current !== el || !el.isConnected) return;
        const r = el.getBoundingClientRect();
        setShown({ text, rect: { left: r.left, top: r.top, width: r.width, height: r.height } });
      }, DELAY_MS);
    };
    const onLeaveWindow = (ev: PointerEvent) => {
      if (!ev.relatedTarget) hide();
    };
    document.addEventListener('pointerover', onOver, true);
    document.addEventListener('pointerout', onLeaveWindow, true);
    window.addEventListener('blur', hide);
    window.addEventListener('scroll', hide, true);
    window.addEventListener('wheel', hide, { capture: true, passive: true });
    const onDown = (ev: MouseEvent) => {
      pressed = pressedControl(ev.target);
      hide();
    };
    window.addEventListener('mousedown', onDown, true);
    return () => {
      hide();
      document.removeEventListener('pointerover', onOver, true);
      document.removeEventListener('pointerout', onLeaveWindow, true);
      window.removeEventListener('blur', hide);
      window.removeEventListener('scroll', hide, true);
      window.removeEventListener('wheel', hide, true);
      window.removeEventListener('mousedown', onDown, true);
    };
  }, []);

  if (!shown) return null;
  return (
    <Tooltip open title={shown.text} placement="top">
      <span className="tooltip-anchor" style={shown.rect} />
    </Tooltip>
  );
}
