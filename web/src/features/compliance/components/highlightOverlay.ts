// The marks' overlay of a highlighted field: a layer over the text area with
// the same text metrics, its text kept line by line, and the hits painted on
// it as highlight ranges. Kept apart from the field so that a keystroke
// touches only what it changed.
import { useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import type { TextAreaRef } from 'antd/es/input/TextArea';
import { changedLines, lineAt, overlayLines, type HighlightRange } from '../logic';

const NAMES = { high: 'compliance-hit-high', medium: 'compliance-hit-medium', hint: 'compliance-hit-hint' } as const;

interface HighlightRegistry {
  get(name: string): { add(r: Range): void; delete(r: Range): void } | undefined;
  set(name: string, h: unknown): void;
}
type HighlightCtor = new () => { add(r: Range): void; delete(r: Range): void };

function registry(): { reg: HighlightRegistry; Ctor: HighlightCtor } | null {
  const reg = (CSS as unknown as { highlights?: HighlightRegistry }).highlights;
  const Ctor = (globalThis as unknown as { Highlight?: HighlightCtor }).Highlight;
  return reg && Ctor ? { reg, Ctor } : null;
}

const COPIED = [
  'fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'fontVariant', 'lineHeight', 'letterSpacing', 'wordSpacing',
  'textIndent', 'textTransform', 'tabSize', 'textAlign', 'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft',
  'borderTopWidth', 'borderRightWidth', 'borderBottomWidth', 'borderLeftWidth',
] as const;

/** The overlay's line texts, or null when it is not (or no longer) one text per line block. */
function lineNodes(div: HTMLElement): Text[] | null {
  const out: Text[] = [];
  for (const block of div.children) {
    const node = block.firstChild;
    if (!(node instanceof Text) || block.childNodes.length !== 1) return null;
    out.push(node);
  }
  return out.length > 0 ? out : null;
}

function lineBlock(line: string): HTMLDivElement {
  const block = document.createElement('div');
  block.append(document.createTextNode(line));
  return block;
}

function fragmentOf(lines: readonly string[]): DocumentFragment {
  const f = document.createDocumentFragment();
  f.append(...lines.map(lineBlock));
  return f;
}

/** Replaces only the span that differs, so that the ranges around it keep their places. */
function editInPlace(node: Text, want: string) {
  const old = node.data;
  const max = Math.min(old.length, want.length);
  let p = 0;
  while (p < max && old.charCodeAt(p) === want.charCodeAt(p)) p++;
  let q = 0;
  while (q < max - p && old.charCodeAt(old.length - 1 - q) === want.charCodeAt(want.length - 1 - q)) q++;
  node.replaceData(p, old.length - p - q, want.slice(p, want.length - q));
}

/** The text area inside the library's component. */
export const textAreaOf = (r: RefObject<TextAreaRef | null>) => r.current?.resizableTextArea?.textArea ?? null;

/** The overlay's box and text metrics, copied from the text area while it shows marks. */
export function useOverlayGeometry(areaRef: RefObject<TextAreaRef | null>, wrapRef: RefObject<HTMLDivElement | null>, active: boolean, marked: boolean): CSSProperties | null {
  const [geometry, setGeometry] = useState<CSSProperties | null>(null);
  // The overlay sits exactly over the text area and copies its text metrics.
  // It is measured when the marks appear, then whenever the text area's box
  // changes (its height, a scroll bar coming or going): a keystroke forces no
  // layout of its own, and one that leaves the box as it was costs nothing.
  const geometryKey = useRef('');
  const measure = useRef((_sync: boolean) => {});
  measure.current = (sync) => {
    const el = textAreaOf(areaRef);
    const wrap = wrapRef.current;
    if (!el || !wrap) return;
    const cs = getComputedStyle(el);
    const style: Record<string, string | number> = {};
    for (const k of COPIED) style[k] = cs[k];
    const borders = parseFloat(cs.borderLeftWidth) + parseFloat(cs.borderRightWidth);
    const scrollbar = el.offsetWidth - el.clientWidth - borders > 2;
    const sameBox = Math.abs(el.offsetLeft) < 0.01 && Math.abs(el.offsetWidth - wrap.clientWidth) < 0.01;
    const next: CSSProperties = {
      ...style,
      left: el.offsetLeft,
      top: el.offsetTop,
      width: sameBox ? '100%' : el.offsetWidth,
      height: el.offsetHeight,
      overflowY: scrollbar ? 'scroll' : 'hidden',
    };
    const key = JSON.stringify(next);
    if (key === geometryKey.current) return;
    geometryKey.current = key;
    if (sync) flushSync(() => setGeometry(next));
    else setGeometry(next);
  };
  useLayoutEffect(() => {
    if (active && marked) measure.current(false);
    else {
      geometryKey.current = '';
      setGeometry(null);
    }
  }, [active, marked]);
  useLayoutEffect(() => {
    const el = textAreaOf(areaRef);
    if (!active || !marked || !el) return;
    // Called between the frame's layout and its paint: the overlay follows in the same frame.
    const ro = new ResizeObserver(() => measure.current(true));
    ro.observe(el);
    return () => ro.disconnect();
  }, [areaRef, active, marked]);

  return geometry;
}

/** Keeps the overlay's text and its marks in step with the field. */
export function useOverlayMarks(overlayRef: RefObject<HTMLDivElement | null>, text: string, shown: readonly HighlightRange[], overlayShown: boolean): void {
  const painted = useRef<{ name: string; range: Range }[]>([]);
  // The overlay's text is kept by hand, one block per line, and a line is
  // edited in place like the text area's, so that the live ranges over it
  // move with the text: a keystroke outside the marks changes no mark.
  useLayoutEffect(() => {
    const div = overlayRef.current;
    if (!div) return;
    const want = overlayLines(text);
    const nodes = lineNodes(div);
    if (!nodes) {
      div.replaceChildren(...want.map(lineBlock));
      return;
    }
    const change = changedLines(
      nodes.map((n) => n.data),
      want,
    );
    if (!change) return;
    const { at, removed, added } = change;
    if (removed === added) {
      for (let i = 0; i < added; i++) editInPlace(nodes[at + i], want[at + i]);
      return;
    }
    for (let i = 0; i < removed; i++) div.children[at].remove();
    div.insertBefore(fragmentOf(want.slice(at, at + added)), div.children[at] ?? null);
  }, [overlayRef, text, overlayShown]);

  // Marks are highlight ranges over the overlay's text, never rebuilt markup;
  // only those whose place or severity changed are taken out or added.
  const clearMarks = () => {
    const r = registry();
    for (const m of painted.current) r?.reg.get(m.name)?.delete(m.range);
    painted.current = [];
  };
  useLayoutEffect(() => {
    const r = registry();
    if (!r) return;
    const nodes = overlayRef.current ? lineNodes(overlayRef.current) : null;
    if (!nodes?.length) {
      clearMarks();
      return;
    }
    const starts: number[] = [];
    const index = new Map<Node, number>();
    let sum = 0;
    nodes.forEach((n, i) => {
      starts.push(sum);
      index.set(n, i);
      sum += n.length;
    });
    const offset = (node: Node, at: number) => {
      const i = index.get(node);
      return i === undefined ? -1 : starts[i] + at;
    };
    const point = (at: number): [Text, number] => {
      const i = lineAt(starts, at);
      return [nodes[i], at - starts[i]];
    };
    const wanted = new Map<string, HighlightRange>();
    for (const h of shown) if (h.end <= sum) wanted.set(`${h.start}:${h.end}:${NAMES[h.severity]}`, h);
    const kept: { name: string; range: Range }[] = [];
    for (const m of painted.current) {
      const start = offset(m.range.startContainer, m.range.startOffset);
      const key = `${start}:${offset(m.range.endContainer, m.range.endOffset)}:${m.name}`;
      if (start >= 0 && wanted.delete(key)) kept.push(m);
      else r.reg.get(m.name)?.delete(m.range);
    }
    for (const h of wanted.values()) {
      const name = NAMES[h.severity];
      let hl = r.reg.get(name);
      if (!hl) {
        hl = new r.Ctor();
        r.reg.set(name, hl);
      }
      const range = document.createRange();
      range.setStart(...point(h.start));
      range.setEnd(...point(h.end));
      hl.add(range);
      kept.push({ name, range });
    }
    painted.current = kept;
  }, [overlayRef, shown, overlayShown]);
  useLayoutEffect(() => clearMarks, []);

}
