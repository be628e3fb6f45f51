import { memo, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore, type RefObject } from 'react';
import { Segmented, Spin } from 'antd';
import { CheckCircleFilled } from '@ant-design/icons';
import { Markdown } from '../../../components/Markdown';
import { feedback } from '../../../lib/feedback';
import { groupedNumber } from '../../../lib/format';
import { chapterTooLongText, codePointCount, fitsChapter } from '../logic';
import { countChars, type ChapterEditorModel, type EditorState } from '../model';

/** One value of the editor's state: the component re-renders only when it changes. */
export function useEditorValue<T>(model: ChapterEditorModel, pick: (s: EditorState) => T): T {
  const read = () => pick(model.getState());
  return useSyncExternalStore(model.subscribe, read, read);
}

/** The open chapter's count, computed for each text once. */
export function WordCount({ model, free }: { model: ChapterEditorModel; free: boolean }) {
  const body = useEditorValue(model, (s) => s.body);
  // Counted in a render of its own, after the keystroke's frame.
  const later = useDeferredValue(body);
  const words = useMemo(() => countChars(later), [later]);
  return (
    <span data-testid="chapter-words">
      {free ? '脚本' : '本章'} {groupedNumber(words)} 字
    </span>
  );
}

/** The chapter title in the page header. */
export function EditorTitle({ model, free }: { model: ChapterEditorModel; free: boolean }) {
  const title = useEditorValue(model, (s) => s.title);
  return (
    <input
      className="editor-title"
      value={title}
      title={title}
      placeholder={free ? '分镜集标题' : '章节标题'}
      onChange={(e) => model.setTitle(e.target.value)}
      onCompositionStart={() => model.startComposition()}
      onCompositionEnd={() => model.endComposition()}
      onBlur={() => void model.flush()}
    />
  );
}

/**
 * "编辑" / "预览"; keeps its place while hidden (in the storyboard), except in
 * narrow windows, where the chapter title needs the width.
 */
export function EditModeSwitch({ model, hidden }: { model: ChapterEditorModel; hidden?: boolean }) {
  const editMode = useEditorValue(model, (s) => s.editMode);
  return (
    <Segmented
      size="small"
      className={hidden ? 'ws-edit-switch-hidden' : undefined}
      value={editMode ? 'edit' : 'preview'}
      options={[
        { label: '编辑', value: 'edit' },
        { label: '预览', value: 'preview' },
      ]}
      onChange={(v) => model.setEditMode(v === 'edit')}
    />
  );
}

export function SaveStatusChip({ model }: { model: ChapterEditorModel }) {
  const status = useEditorValue(model, (s) => s.status);
  if (status === 'saving') {
    return (
      <span className="save-chip" data-testid="save-status">
        <Spin size="small" /> 保存中…
      </span>
    );
  }
  if (status === 'dirty') {
    return (
      <span className="save-chip" data-testid="save-status">
        <span className="save-dot" /> 未保存
      </span>
    );
  }
  return (
    <span className="save-chip" data-testid="save-status">
      <CheckCircleFilled style={{ color: 'var(--success)' }} /> 已自动保存
    </span>
  );
}

const FREE_PLACEHOLDER =
  '（可选）粘贴或编写脚本，切到「分镜」后可用「AI 生成分镜」拆成分镜；也可以不写，直接在「分镜」里导入你自己的分镜表 / 提示词';

function rememberScroll(model: ChapterEditorModel, el: HTMLElement) {
  const id = model.getState().chapterId;
  if (id !== null) model.scrollOffsets.set(id, el.scrollTop);
}

/**
 * The text area, holding the model's text without React writing it: a
 * controlled text area re-reads and rewrites its whole text (value and
 * default value) at every render, which costs each keystroke time in
 * proportion to the chapter. The text goes into the area only when the model's
 * text is not what the area last held (another chapter, an insert from the
 * assistant), and React does not render the area again as the writer types.
 */
function TextArea({ model, free, area }: { model: ChapterEditorModel; free: boolean; area: RefObject<HTMLTextAreaElement | null> }) {
  // The text the area holds, as last read from it or written into it.
  const held = useRef<string | null>(null);

  useLayoutEffect(() => {
    const write = () => {
      const el = area.current;
      const { body } = model.getState();
      if (!el || body === held.current) return;
      el.value = body;
      held.current = body;
    };
    write();
    return model.subscribe(write);
  }, [model, area]);

  const select = (el: HTMLTextAreaElement) => model.setSelection({ start: el.selectionStart, end: el.selectionEnd });

  return (
    <textarea
      ref={area}
      className="chapter-text"
      placeholder={free ? FREE_PLACEHOLDER : '开始写作…'}
      onPaste={(e) => {
        // Refused before the browser lays the text out: a paste of megabytes would stall every later keystroke.
        const el = e.currentTarget;
        const pasted = e.clipboardData.getData('text/plain');
        const selected = el.selectionEnd - el.selectionStart;
        if (fitsChapter(el.value.length, selected, pasted.length)) return;
        // Past the limit in UTF-16 units: counted as the back end counts before it is refused.
        const total =
          codePointCount(el.value) - codePointCount(el.value.slice(el.selectionStart, el.selectionEnd)) + codePointCount(pasted);
        if (fitsChapter(total, 0, 0)) return;
        e.preventDefault();
        feedback().message.warning(chapterTooLongText(total), 8);
      }}
      onChange={(e) => {
        const text = e.target.value;
        const before = held.current ?? '';
        if (text.length > before.length && !fitsChapter(text.length, 0, 0) && !fitsChapter(codePointCount(text), 0, 0)) {
          // Dropped or typed past the limit: the area goes back to what it held.
          const caret = e.target.selectionStart - (text.length - before.length);
          e.target.value = before;
          e.target.setSelectionRange(caret, caret);
          feedback().message.warning(chapterTooLongText(codePointCount(text)), 8);
          return;
        }
        held.current = text;
        model.setBody(text);
        select(e.target);
      }}
      onSelect={(e) => select(e.currentTarget)}
      onCompositionStart={() => model.startComposition()}
      onCompositionEnd={() => model.endComposition()}
      onBlur={() => void model.flush()}
      onScroll={(e) => rememberScroll(model, e.currentTarget)}
      spellCheck={false}
      data-testid="chapter-text"
    />
  );
}

/** The text view's body: a plain text area, or the text rendered as Markdown. */
export function ChapterEditor({ model, free }: { model: ChapterEditorModel; free: boolean }) {
  const chapterId = useEditorValue(model, (s) => s.chapterId);
  const editMode = useEditorValue(model, (s) => s.editMode);
  const area = useRef<HTMLTextAreaElement>(null);
  const preview = useRef<HTMLDivElement>(null);

  // The remembered offset goes back on the next frame, when the new text is laid out.
  useLayoutEffect(() => {
    if (chapterId === null) return;
    const el = editMode ? area.current : preview.current;
    const frame = requestAnimationFrame(() => {
      if (el) el.scrollTop = model.scrollOffsets.get(chapterId) ?? 0;
    });
    return () => cancelAnimationFrame(frame);
  }, [chapterId, editMode, model]);

  useEffect(() => {
    if (editMode) area.current?.focus({ preventScroll: true });
  }, [editMode, chapterId]);

  if (!editMode) return <Preview model={model} free={free} target={preview} />;
  return <MemoTextArea model={model} free={free} area={area} />;
}

const MemoTextArea = memo(TextArea);

/** The text rendered as Markdown; a click goes back to editing. */
function Preview({ model, free, target }: { model: ChapterEditorModel; free: boolean; target: RefObject<HTMLDivElement | null> }) {
  const body = useEditorValue(model, (s) => s.body);
  return (
    <div
      ref={target}
      className="chapter-preview"
      title="点击切回编辑"
      onClick={() => model.setEditMode(true)}
      onScroll={(e) => rememberScroll(model, e.currentTarget)}
      data-testid="chapter-preview"
    >
      {body.trim() === '' ? (
        <div className="preview-empty">{free ? '点击粘贴或编写脚本（可选）…' : '点击开始写作…'}</div>
      ) : (
        <Markdown source={body} breaks className="markdown-body chapter-markdown" />
      )}
    </div>
  );
}
