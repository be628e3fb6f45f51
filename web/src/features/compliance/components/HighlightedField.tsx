import { Checkbox, Input } from 'antd';
import type { TextAreaRef } from 'antd/es/input/TextArea';
import { useEffect, useMemo, useRef, useState } from 'react';
import type { HighlightedFieldProps } from '../../../slots/storyboard';
import { checkFieldText } from '../actions';
import { segmentText, shiftRanges, toLf, type HighlightRange } from '../logic';
import { nextComplianceRequestId, shotSummary, useComplianceStore } from '../store';
import { useOverlayGeometry, useOverlayMarks } from './highlightOverlay';
import { useFieldRequests } from './useFieldRequests';

/** A text area that marks its own compliance hits while the writer types. */
export function HighlightedField({ shotId, field, initialText, onCommit, enabled, projectId, productId, showSwitch, ...rest }: HighlightedFieldProps) {
  const [text, setText] = useState(() => toLf(initialText));
  const [settled, setSettled] = useState(text);
  const [hits, setHits] = useState<HighlightRange[]>([]);
  const highlightOn = useComplianceStore((s) => s.highlightOn);
  const version = useComplianceStore((s) => s.version);
  const ignored = useComplianceStore((s) => shotSummary(s.summary)?.ignoredKeys.join('\n') ?? '');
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
      checkFieldText({ text: settled, productId, projectId, shotId, field, ignored }).then(
        (ranges) => {
          if (mine === seq.current && current.current === settled) setHits(ranges);
        },
        () => {},
      );
    }, 300);
    return () => clearTimeout(timer);
  }, [settled, active, projectId, productId, ignored, shotId, field, version]);

  const shown = useMemo(() => (active ? segmentText(text, hits).flatMap((s) => (s.hit ? [s.hit] : [])) : []), [active, text, hits]);
  const marked = shown.length > 0;
  const geometry = useOverlayGeometry(areaRef, wrapRef, active, marked);
  useOverlayMarks(overlayRef, text, shown, geometry !== null);
  useFieldRequests(shotId, field, areaRef, initial, current);

  const syncScroll = () => {
    const el = area();
    if (el && overlayRef.current) overlayRef.current.scrollTop = el.scrollTop;
  };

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
