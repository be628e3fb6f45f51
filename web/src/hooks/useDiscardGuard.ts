// Edit drawers and dialogs where a writer may type a lot: closing one with
// changes (Escape, the close mark, "取消", a click on the mask) asks before the
// text is thrown away.
import { useRef, type RefObject } from 'react';
import { App } from 'antd';

const isBlank = (v: unknown) =>
  v === undefined || v === null || (typeof v === 'string' && v.trim() === '') || (Array.isArray(v) && v.length === 0);

/** Whether two form states say the same; blank, missing and empty count as one, and so does white space at the ends. */
export function sameFormValues(a: unknown, b: unknown): boolean {
  if (isBlank(a) && isBlank(b)) return true;
  if (typeof a === 'string' && typeof b === 'string') return a.trim() === b.trim();
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => sameFormValues(x, b[i]));
  if (a && b && typeof a === 'object' && typeof b === 'object' && !Array.isArray(a) && !Array.isArray(b)) {
    const ra = a as Record<string, unknown>;
    const rb = b as Record<string, unknown>;
    return [...new Set([...Object.keys(ra), ...Object.keys(rb)])].every((k) => sameFormValues(ra[k], rb[k]));
  }
  return Object.is(a, b);
}

interface FieldLike {
  value?: unknown;
  closest?(selector: string): unknown;
  blur?(): void;
}

/**
 * An Escape that belongs to the field it was pressed in: one in a tag field,
 * where the writer is adding tags (an open dropdown takes its Escape before
 * the dialog hears it). It leaves the field; typed text stays in it.
 */
export function escapeKeptByField(event: unknown): boolean {
  const e = event as { key?: unknown; target?: FieldLike | null } | null | undefined;
  if (!e || e.key !== 'Escape' || !e.target) return false;
  const t = e.target;
  return typeof t.closest === 'function' && !!t.closest('.ant-select-multiple');
}

/** Closes the tag input an Escape was pressed in, unless text waits in it. */
function leaveTagField(event: unknown): void {
  const t = (event as { target?: FieldLike | null }).target;
  if (t && (typeof t.value !== 'string' || t.value === '')) t.blur?.();
}

type Modal = ReturnType<typeof App.useApp>['modal'];

/**
 * Asks whether to throw the unsaved changes away, one question at a time
 * (`asking` holds while one is up); `onOk` throws them away, `onCancel`
 * keeps editing.
 */
export function askDiscard(
  modal: Modal,
  asking: RefObject<boolean>,
  o: { content: string; okText: string; onOk(): void; onCancel?(): void },
): void {
  if (asking.current) return;
  asking.current = true;
  modal.confirm({
    title: '放弃未保存的修改？',
    content: o.content,
    okText: o.okText,
    okButtonProps: { danger: true },
    cancelText: '继续编辑',
    autoFocusButton: 'cancel',
    onOk: o.onOk,
    onCancel: o.onCancel,
    afterClose: () => {
      asking.current = false;
    },
  });
}

/**
 * The close handler for an edit drawer or dialog: closes at once while
 * `isDirty()` is false, else asks first. Hand it to `onClose`/`onCancel`.
 */
export function useDiscardGuard(isDirty: () => boolean, close: () => void): (event?: unknown) => void {
  const { modal } = App.useApp();
  const asking = useRef(false);
  return (event?: unknown) => {
    if (escapeKeptByField(event)) return leaveTagField(event);
    if (!isDirty()) return close();
    askDiscard(modal, asking, { content: '填写的内容还没有保存，关闭后将丢失。', okText: '放弃并关闭', onOk: close });
  };
}
