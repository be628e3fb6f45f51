// The state of the selling-points tab: the list as shown (ahead of the back
// end while a reorder is stored), one change at a time, the drag and the
// tab's dialogs.
import type { ProductPoint } from '../../../api/records';
import type { BatchAddPointsResult } from '../../../api/types';
import { withFields, type SetFields } from '../../../lib/fields';
import { moveItem } from '../logic';

export type PointsDialog = { kind: 'edit'; point: ProductPoint | null } | { kind: 'paste' } | { kind: 'extract' } | null;

export interface PointsState {
  /** The points as shown; after a failed reorder the order before it comes back. */
  list: ProductPoint[];
  busy: boolean;
  dragFrom: number | null;
  dragOver: number | null;
  dialog: PointsDialog;
}

export const pointsStart = (points: ProductPoint[]): PointsState => ({ list: points, busy: false, dragFrom: null, dragOver: null, dialog: null });

type PointsChange =
  | { type: 'over'; index: number }
  | { type: 'leave'; index: number }
  | { type: 'drag-end' }
  /** A drop from `from` to `to`: the list shows the new order at once. */
  | { type: 'moved'; from: number; to: number };

export type PointsEvent = PointsChange | SetFields<PointsState>;

export const pointsReducer = withFields(function pointsReducer(s: PointsState, e: PointsChange): PointsState {
  switch (e.type) {
    case 'over':
      return s.dragOver === e.index ? s : { ...s, dragOver: e.index };
    case 'leave':
      return s.dragOver === e.index ? { ...s, dragOver: null } : s;
    case 'drag-end':
      return { ...s, dragFrom: null, dragOver: null };
    case 'moved':
      return { ...s, dragFrom: null, dragOver: null, list: moveItem(s.list, e.from, e.to) };
  }
});

export interface PointValues {
  text: string;
  evidence: string;
  kind: string;
  enabled: boolean;
}

export const pointValues = (point: ProductPoint | null): PointValues =>
  point
    ? { text: point.text, evidence: point.evidence ?? '', kind: point.kind || 'feature', enabled: point.enabled !== false }
    : { text: '', evidence: '', kind: 'feature', enabled: true };

// ---- "批量粘贴卖点" ----

export interface PasteState {
  text: string;
  busy: boolean;
  result: BatchAddPointsResult | null;
  error: string | null;
}

export const PASTE_START: PasteState = { text: '', busy: false, result: null, error: null };

type PasteEvent = { type: 'adding' } | { type: 'added'; result: BatchAddPointsResult } | { type: 'failed'; error: string };

export const pasteReducer = withFields(function pasteReducer(s: PasteState, e: PasteEvent): PasteState {
  switch (e.type) {
    case 'adding':
      return { ...s, busy: true, error: null };
    case 'added':
      return { ...s, busy: false, result: e.result };
    case 'failed':
      return { ...s, busy: false, error: e.error };
  }
});
