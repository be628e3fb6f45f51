import { Checkbox, Input } from 'antd';
import type { TextAreaRef } from 'antd/es/input/TextArea';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { flushSync } from 'react-dom';
import { complianceApi } from '../../../api/commands';
import { feedback } from '../../../lib/feedback';
import type { HighlightedFieldProps } from '../../../slots/storyboard';
import {
  changedLines,
  highlightRanges,
  lineAt,
  locateMatch,
  overlayLines,
  requestExpired,
  segmentText,
  shiftRanges,
  shotIgnoreKey,
  toLf,
  type HighlightRange,
} from '../logic';
import { nextComplianceRequestId, shotSummary, useComplianceStore } from '../store';
import { CHANGED_WARNING, FILLED_NOTICE } from '../useShotRequests';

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

function select(el: HTMLTextAreaElement | null, start: number, end: number) {
  if (!el) return;
  el.focus();
  el.setSelectionRange(start, end);
}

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

/** A text area that marks its own compliance hits while the writer types. */
export function HighlightedField({ shotId, field, initialText, onCommit, enabled, projectId, productId, showSwitch, ...rest }: HighlightedFieldProps) {
  const [text, setText] = useState(() => toLf(initialText));
  const [settled, setSettled] = useState(text);
  const [hits, setHits] = useState<HighlightRange[]>([]);
  const [geometry, setGeometry] = useState<CSSProperties | null>(null);
  const highlightOn = useComplianceStore((s) => s.highlightOn);
  const version = useComplianceStore((s) => s.version);
  const ignored = useComplianceStore((s) => shotSummary(s.summary)?.ignoredKeys.join('\n') ?? '');
  const locate = useComplianceStore((s) => s.locateRequest);
  const fill = useComplianceStore((s) => s.fillRequest);
  const active = highlightOn && enabled;
  const areaRef = useRef<TextAreaRef>(null);
  const overlayRef = useRef<HTMLDivElement>(null);
  const wrapRef = useRef<HTMLDivElement>(null);
  const composing = useRef(false);
  const prev = useRef(text);
  const current = useRef(text);
  current.current = text;
  const initial = useRef(initialText);
  const seq = useRef(0);
  const painted = useRef<{ name: string; range: Range }[]>([]);
  const area = () => areaRef.current?.resizableTextArea?.textArea ?? null;

  const settle = (next: string) => {
    const old = prev.current;
    setHits((h) => shiftRanges(old, next, h));
    prev.current = next;
    setSettled(next);
  };

  // Checks wait for quiet typing; only the newest answer for the text still shown counts.
  useEffect(() => {
    const mine = ++seq.current;
    if (!active || settled.trim() === '') {
      // Kept when already empty: a keystroke in an unmarked field renders once.
      setHits((h) => (h.length === 0 ? h : []));
      return;
    }
    const timer = setTimeout(() => {
      complianceApi.checkCompliance({ kind: 'text', text: settled, product_id: productId, project_id: projectId }, false).then(
        (r) => {
          if (mine !== seq.current || current.current !== settled) return;
          const keys = new Set(ignored.split('\n'));
          setHits(highlightRanges(r.findings.filter((f) => !keys.has(shotIgnoreKey(shotId, field, f.term)))));
        },
        () => {},
      );
    }, 300);
    return () => clearTimeout(timer);
  }, [settled, active, projectId, productId, ignored, shotId, field, version]);

  const shown = useMemo(() => (active ? segmentText(text, hits).flatMap((s) => (s.hit ? [s.hit] : [])) : []), [active, text, hits]);
  const marked = shown.length > 0;

  // The overlay sits exactly over the text area and copies its text metrics.
  // It is measured when the marks appear, then whenever the text area's box
  // changes (its height, a scroll bar coming or going): a keystroke forces no
  // layout of its own, and one that leaves the box as it was costs nothing.
  const geometryKey = useRef('');
  const measure = useRef((_sync: boolean) => {});
  measure.current = (sync) => {
    const el = area();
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
    const el = area();
    if (!active || !marked || !el) return;
    // Called between the frame's layout and its paint: the overlay follows in the same frame.
    const ro = new ResizeObserver(() => measure.current(true));
    ro.observe(el);
    return () => ro.disconnect();
  }, [active, marked]);

  // The overlay's text is kept by hand, one block per line, and a line is
  // edited in place like the text area's, so that the live ranges over it
  // move with the text: a keystroke outside the marks changes no mark.
  const overlayShown = geometry !== null;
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
  }, [text, overlayShown]);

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
  }, [shown, overlayShown]);
  useLayoutEffect(() => clearMarks, []);

  const syncScroll = () => {
    const el = area();
    if (el && overlayRef.current) overlayRef.current.scrollTop = el.scrollTop;
  };


  useEffect(() => {
    if (!locate || locate.shotId !== shotId || locate.field !== field) return;
    useComplianceStore.getState().setLocateRequest(null);
    if (requestExpired(locate.at, Date.now())) return;
    area()?.focus();
    const range = locateMatch(initial.current, current.current, locate.start, locate.end, locate.matched);
    if (range) select(area(), range[0], range[1]);
  }, [locate, shotId, field]);

  useEffect(() => {
    if (!fill || fill.shotId !== shotId || fill.field !== field) return;
    useComplianceStore.getState().setFillRequest(null);
    if (requestExpired(fill.at, Date.now())) return;
    const range = locateMatch(initial.current, current.current, fill.start, fill.end, fill.matched);
    if (!range) {
      feedback().message.warning(CHANGED_WARNING);
      return;
    }
    select(area(), range[0], range[1]);
    // The editor's own insertion keeps the text area's undo history.
    if (!document.execCommand('insertText', false, fill.text)) {
      const el = area();
      if (el) {
        el.setRangeText(fill.text, range[0], range[1], 'select');
        el.dispatchEvent(new Event('input', { bubbles: true }));
      }
    }
    feedback().message.info(FILLED_NOTICE);
  }, [fill, shotId, field]);

  const onClick = () => {
    const el = area();
    if (!active || !el || el.selectionStart !== el.selectionEnd) return;
    const at = el.selectionStart;
    const hit = shown.find((h) => at > h.start && at < h.end && text.slice(h.start, h.end) === h.matched);
    if (!hit) return;
    const store = useComplianceStore.getState();
    store.setFocusRequest({ nonce: nextComplianceRequestId(), shotId, field, term: hit.term, scope: 'shot' });
    store.setDrawerOpen(true);
  };

  return (
    <div className="cp-hl" ref={wrapRef}>
      {showSwitch && enabled ? (
        <Checkbox
          className="cp-hl-switch"
          checked={highlightOn}
          title="在文本框里标出命中的词；点击高亮的词可以查看依据、忽略或换成建议。关闭后文本框回到原样"
          onChange={(e) => useComplianceStore.getState().setHighlightOn(e.target.checked)}
        >
          合规高亮
        </Checkbox>
      ) : null}
      <Input.TextArea
        {...rest}
        ref={areaRef}
        value={text}
        data-field={`${shotId}:${field}`}
        onChange={(e) => {
          setText(e.target.value);
          if (!composing.current) settle(e.target.value);
        }}
        onCompositionStart={() => {
          composing.current = true;
        }}
        onCompositionEnd={(e) => {
          composing.current = false;
          settle(e.currentTarget.value);
        }}
        onScroll={syncScroll}
        onClick={onClick}
        onBlur={() => onCommit(current.current)}
      />
      {geometry ? (
        <div className="cp-hl-overlay" ref={overlayRef} style={geometry} aria-hidden />
      ) : null}
    </div>
  );
}
