// The import dialog's state and its steps: parses that only the newest
// answer reaches, the options that read again, the close that asks first
// and the save behind the replace confirmation.
import { useReducer, useRef } from 'react';
import { App } from 'antd';
import { errorText } from '../../../../../api/errors';
import { latestRequests } from '../../../../../hooks/useLatestRequest';
import { feedback } from '../../../../../lib/feedback';
import { confirmReplaceShots } from '../../../shared/replaceConfirm';
import { chooseImportFile, parseImport, saveImport } from '../../actions';
import { importReducer, initialImportState, parseBlocker, remapColumn, requestOf, type ImportFormat, type PromptsSplit, type ReadOptions, type SourceTab } from '../../logic';
import { IGNORE } from './ImportMapping';

export interface ImportDialogProps {
  open: boolean;
  workId: number;
  chapterId: number;
  /** The chapter's shots now: decides between appending and replacing. */
  shotCount: number;
  onClose(): void;
  /** After the shots were saved: the host reloads its list. */
  onImported(): void;
}

export function useImportDialog(props: ImportDialogProps) {
  const { modal } = App.useApp();
  const latest = useRef(latestRequests()).current;
  const [state, dispatch] = useReducer(importReducer, initialImportState);
  const replacing = props.shotCount > 0 && state.mode === 'replace';

  const parse = (over: ReadOptions = {}) => {
    const blocked = parseBlocker(state);
    if (blocked) return void feedback().message.warning(blocked);
    dispatch({ type: 'set', fields: { parsing: true } });
    latest(
      parseImport(requestOf(state, over)),
      (preview) => dispatch({ type: 'parsed', preview }),
      (e) => dispatch({ type: 'failed', error: errorText(e) }),
    );
  };
  // Options change what is read: sets them, and in the preview reads again.
  const reread = (set: ReadOptions, always = false) => {
    dispatch({ type: 'set', fields: set });
    if (always || state.step === 1) parse(set);
  };

  const close = () => {
    latest.drop();
    props.onClose();
  };
  const save = async () => {
    dispatch({ type: 'set', fields: { saving: true } });
    const done = await saveImport({ workId: props.workId, chapterId: props.chapterId, drafts: state.rows.map((r) => r.draft), replace: replacing });
    dispatch({ type: 'set', fields: { saving: false } });
    if (!done) return;
    props.onImported();
    close();
  };

  return {
    state,
    dispatch,
    replacing,
    parse: () => parse(),
    cancelParse: () => {
      latest.drop();
      dispatch({ type: 'set', fields: { parsing: false } });
    },
    // All but the split also forget a hand-made column mapping, which belonged to the old columns.
    changeFormat: (format: ImportFormat) => reread({ format, ...(state.step === 1 ? { columnMap: null } : {}) }),
    changeSplit: (split: PromptsSplit) => reread({ split }),
    changeHeader: (hasHeader: boolean) => reread({ hasHeader, ...(state.step === 1 ? { columnMap: null } : {}) }),
    changeSheet: (sheet: string) => reread({ sheet, columnMap: null }, true),
    rereadAs: (format: ImportFormat) => reread({ format, columnMap: null }, true),
    changeMapping: (header: string, field: string) => {
      const columnMap = remapColumn(state.preview?.mapping ?? [], header, field === IGNORE ? null : field);
      dispatch({ type: 'set', fields: { mappingOpen: true } });
      reread({ columnMap }, true);
    },
    changeTab: (tab: SourceTab) => {
      latest.drop();
      dispatch({ type: 'tab', tab });
    },
    changeText: (text: string) => {
      latest.drop();
      dispatch({ type: 'text', text });
    },
    chooseFile: async () => {
      const path = await chooseImportFile();
      if (!path) return;
      latest.drop();
      dispatch({ type: 'file', path });
    },
    requestClose: () => {
      if (!state.dirty) return close();
      modal.confirm({
        title: '放弃导入？',
        content: '预览里有未导入的修改，关闭后将丢失。',
        okText: '放弃并关闭',
        okButtonProps: { danger: true },
        cancelText: '继续编辑',
        autoFocusButton: 'cancel',
        onOk: close,
      });
    },
    startImport: () => {
      if (!replacing) return void save();
      void confirmReplaceShots({
        chapterId: props.chapterId,
        fallbackCount: props.shotCount,
        title: '替换本章分镜',
        okText: '确认替换',
        tail: `并导入 ${state.rows.length} 个新分镜`,
        onOk: save,
      });
    },
  };
}

export type ImportDialogModel = ReturnType<typeof useImportDialog>;
