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

/** Shows the UI library's tooltip for plain elements that carry a title. */
export function TooltipLayer() {
  const [shown, setShown] = useState<Shown | null>(null);
  const timer = useRef<number | undefined>(undefined);
  const current = useRef<Element | null>(null);

  useEffect(() => {
    const hide = () => {
      window.clearTimeout(timer.current);
      current.current = null;
      setShown(null);
    };
    const onOver = (ev: PointerEvent) => {
      const target = ev.target as Element | null;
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
    window.addEventListener('mousedown', hide, true);
    return () => {
      hide();
      document.removeEventListener('pointerover', onOver, true);
      document.removeEventListener('pointerout', onLeaveWindow, true);
      window.removeEventListener('blur', hide);
      window.removeEventListener('scroll', hide, true);
      window.removeEventListener('wheel', hide, true);
      window.removeEventListener('mousedown', hide, true);
    };
  }, []);

  if (!shown) return null;
  return (
    <Tooltip open title={shown.text} placement="top">
      <span className="tooltip-anchor" style={shown.rect} />
    </Tooltip>
  );
}
