import { App } from 'antd';
import { useEffect, useRef } from 'react';
import { feedback } from '../../lib/feedback';
import { markWhenShown } from '../../lib/markPlace';
import { FIELD_LABELS, fillText, locateMatch, mapStoredRange, requestExpired } from './logic';
import { useComplianceStore } from './store';

import type { EditorRequestsProps, ShotRequestsProps } from '../../slots/storyboard';

type ShotLike = { id: number } & Record<string, unknown>;

export const CHANGED_WARNING = '这一处文字已经变了，没有填入。请先点「重新体检」再选建议';
export const FILLED_NOTICE =
  '已把建议填进输入框，还没有保存：离开输入框时按现有方式保存；不想要的话，离开输入框之前改回原文即可';

/** The input of a shot's field, as the views mark it. */
export function complianceFieldInput(root: ParentNode, shotId: number, field: string): HTMLTextAreaElement | HTMLInputElement | null {
  const el = root.querySelector(`[data-field="${shotId}:${field}"]`);
  return el instanceof HTMLTextAreaElement || el instanceof HTMLInputElement ? el : null;
}

function storedText(shot: ShotLike, field: string): string {
  const v = shot[field];
  return typeof v === 'string' ? v : '';
}

/**
 * The listed shot a request is for, the request then taken (`clear`); null
 * when the request expired (taken too) or its shot is not listed yet (it waits).
 */
function claimRequest(request: { at: number; shotId: number }, shots: readonly ShotLike[], clear: () => void): ShotLike | null {
  if (requestExpired(request.at, Date.now())) {
    clear();
    return null;
  }
  const shot = shots.find((s) => s.id === request.shotId);
  if (shot) clear();
  return shot ?? null;
}

/**
 * Answers locate and fill requests in a view that lists shots: rows carry
 * `data-shot-id={id}`, inputs `data-field="{id}:{field}"`.
 */
export function useShotRequests(
  shots: readonly ShotLike[],
  loaded: boolean,
  list: HTMLElement | null,
  patch: (shotId: number, fields: Record<string, string>) => void,
): void {
  const locate = useComplianceStore((s) => s.locateRequest);
  const fill = useComplianceStore((s) => s.fillRequest);

  useEffect(() => {
    if (!locate || !loaded) return;
    const shot = claimRequest(locate, shots, () => useComplianceStore.getState().setLocateRequest(null));
    if (!shot) return;
    // Clearing the request re-runs this effect: the mark must outlive that.
    markWhenShown('shot-row', list, (root) => root.querySelector<HTMLElement>(`[data-shot-id="${shot.id}"]`), {
      show: (row) => {
        if (!list) return;
        list.scrollTop += row.getBoundingClientRect().top - list.getBoundingClientRect().top - 8;
        const input = complianceFieldInput(list, shot.id, locate.field);
        if (!input) return;
        input.focus({ preventScroll: true });
        const range = locateMatch(storedText(shot, locate.field), input.value, locate.start, locate.end, locate.matched);
        if (range) input.setSelectionRange(range[0], range[1]);
      },
      outline: { className: 'cp-row-outline', ms: 1400 },
    });
  }, [locate, loaded, shots, list]);

  useEffect(() => {
    if (!fill || !loaded) return;
    const shot = claimRequest(fill, shots, () => useComplianceStore.getState().setFillRequest(null));
    if (!shot) return;
    const next = fillText(storedText(shot, fill.field), fill.start, fill.end, fill.matched, fill.text);
    if (next === null) {
      feedback().message.warning(CHANGED_WARNING);
      return;
    }
    patch(shot.id, { [fill.field]: next });
    feedback().message.info(FILLED_NOTICE);
    const start = fill.start;
    const end = fill.start + fill.text.length;
    // The input is selected once it shows the filled text.
    markWhenShown(
      'shot-fill',
      list,
      (root) => {
        const input = complianceFieldInput(root, shot.id, fill.field);
        return input && mapStoredRange(next, input.value, start, end) ? input : null;
      },
      {
        show: (el) => {
          const input = el as HTMLInputElement | HTMLTextAreaElement;
          input.focus({ preventScroll: true });
          const range = mapStoredRange(next, input.value, start, end) ?? [start, end];
          input.setSelectionRange(range[0], range[1]);
        },
      },
    );
  }, [fill, loaded, shots, list, patch]);
}

/** The hook as a component, for views that reach it through a slot. */
export function ShotRequests(props: ShotRequestsProps): null {
  useShotRequests(props.shots, props.loaded, props.list, props.patch);
  return null;
}

/** The studio's warnings for a field its form does not show. */
export function missingFieldWarning(kind: 'locate' | 'fill', field: string): string {
  const label = FIELD_LABELS[field] ?? field;
  return kind === 'fill'
    ? `编排视图里没有「${label}」输入框，建议没有填入。请切到「列表」视图修改${label}`
    : `编排视图里没有「${label}」输入框，请切到「列表」视图查看和修改${label}`;
}

/**
 * Answers the requests for the studio editor's shot that point at a field
 * the form does not show: the shown fields answer their own, and without
 * this a request for another would wait until it expires. A fill posts its
 * locate just before it, so a locate's warning waits a moment for a fill
 * that replaces it.
 */
export function EditorRequests({ shotId, fields }: EditorRequestsProps): null {
  // Keyed messages, so that a new warning replaces the earlier one of its kind.
  const { message } = App.useApp();
  const locate = useComplianceStore((s) => s.locateRequest);
  const fill = useComplianceStore((s) => s.fillRequest);
  const shown = fields.join(',');
  const pending = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => {
    const lacks = (r: { shotId: number; field: string } | null): r is { shotId: number; field: string } =>
      !!r && r.shotId === shotId && !shown.split(',').includes(r.field);
    const store = useComplianceStore.getState();
    if (lacks(fill)) {
      clearTimeout(pending.current);
      store.setFillRequest(null);
      if (lacks(locate)) store.setLocateRequest(null);
      message.warning({ key: 'cp-editor-fill', content: missingFieldWarning('fill', fill.field) });
    } else if (lacks(locate)) {
      store.setLocateRequest(null);
      clearTimeout(pending.current);
      const text = missingFieldWarning('locate', locate.field);
      pending.current = setTimeout(() => message.warning({ key: 'cp-editor-locate', content: text }), 120);
    }
  }, [locate, fill, shotId, shown, message]);
  useEffect(() => () => clearTimeout(pending.current), []);
  return null;
}
