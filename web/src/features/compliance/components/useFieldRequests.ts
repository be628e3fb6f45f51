import type { TextAreaRef } from 'antd/es/input/TextArea';
import { useEffect, type RefObject } from 'react';
import { feedback } from '../../../lib/feedback';
import { locateMatch, requestExpired } from '../logic';
import { useComplianceStore } from '../store';
import { CHANGED_WARNING, FILLED_NOTICE } from '../useShotRequests';
import { textAreaOf } from './highlightOverlay';

function select(el: HTMLTextAreaElement | null, start: number, end: number) {
  if (!el) return;
  el.focus();
  el.setSelectionRange(start, end);
}

/**
 * Answers the drawer's locate and fill requests for this field: the hit
 * selected where it still stands, or the suggestion typed over it.
 */
export function useFieldRequests(shotId: number, field: string, areaRef: RefObject<TextAreaRef | null>, initial: RefObject<string>, current: RefObject<string>): void {
  const locate = useComplianceStore((s) => s.locateRequest);
  const fill = useComplianceStore((s) => s.fillRequest);
  useEffect(() => {
    if (!locate || locate.shotId !== shotId || locate.field !== field) return;
    useComplianceStore.getState().setLocateRequest(null);
    if (requestExpired(locate.at, Date.now())) return;
    textAreaOf(areaRef)?.focus();
    const range = locateMatch(initial.current, current.current, locate.start, locate.end, locate.matched);
    if (range) select(textAreaOf(areaRef), range[0], range[1]);
  }, [locate, shotId, field, areaRef, initial, current]);

  useEffect(() => {
    if (!fill || fill.shotId !== shotId || fill.field !== field) return;
    useComplianceStore.getState().setFillRequest(null);
    if (requestExpired(fill.at, Date.now())) return;
    const range = locateMatch(initial.current, current.current, fill.start, fill.end, fill.matched);
    if (!range) {
      feedback().message.warning(CHANGED_WARNING);
      return;
    }
    select(textAreaOf(areaRef), range[0], range[1]);
    // The editor's own insertion keeps the text area's undo history.
    if (!document.execCommand('insertText', false, fill.text)) {
      const el = textAreaOf(areaRef);
      if (el) {
        el.setRangeText(fill.text, range[0], range[1], 'select');
        el.dispatchEvent(new Event('input', { bubbles: true }));
      }
    }
    feedback().message.info(FILLED_NOTICE);
  }, [fill, shotId, field, areaRef, initial, current]);
}
