// The lexicon dialog's calls and their messages.
import { complianceApi } from '../../../api/commands';
import { errorText } from '../../../api/errors';
import { openDialog } from '../../../api/platform';
import { feedback } from '../../../lib/feedback';
import { useComplianceStore } from '../store';
import type { LexiconEvent, LexiconState } from './logic';

type Dispatch = (e: LexiconEvent) => void;

export function readSummary(dispatch: Dispatch): Promise<void> {
  return complianceApi.getCustomLexiconSummary().then(
    (summary) => dispatch({ type: 'summary', summary }),
    (e) => dispatch({ type: 'set', fields: { summaryError: errorText(e) } }),
  );
}

/** After an import or a clear: the summary read again and every check run anew. */
function changed(dispatch: Dispatch, onChanged: () => void): void {
  dispatch({ type: 'changed' });
  void readSummary(dispatch);
  useComplianceStore.getState().bumpVersion();
  onChanged();
}

export async function chooseLexiconFile(dispatch: Dispatch): Promise<void> {
  try {
    const path = await openDialog({ multiple: false, filters: [{ name: '词表文件（txt / csv / tsv）', extensions: ['txt', 'csv', 'tsv'] }] });
    if (typeof path === 'string') dispatch({ type: 'file', path });
  } catch (e) {
    feedback().message.error(`打开文件选择框失败：${errorText(e)}`);
  }
}

export async function importLexicon(s: LexiconState, dispatch: Dispatch, onChanged: () => void): Promise<void> {
  dispatch({ type: 'importing' });
  try {
    const r = await complianceApi.importCustomLexicon({
      file_path: s.file,
      text: s.file ? null : s.text,
      source: s.source.trim(),
      mode: s.mode,
      default_severity: s.severity,
    });
    dispatch({ type: 'imported', result: r });
    feedback().message.success(`已导入 ${r.imported} 个词${r.skipped_total > 0 ? `，跳过 ${r.skipped_total} 个` : ''}`);
    changed(dispatch, onChanged);
  } catch (e) {
    dispatch({ type: 'import-failed', error: errorText(e) });
  }
}

export async function loadEntries(dispatch: Dispatch): Promise<void> {
  dispatch({ type: 'set', fields: { loadingEntries: true } });
  try {
    const l = await complianceApi.getCustomLexicon();
    dispatch({ type: 'set', fields: { entries: l?.entries ?? [] } });
  } catch (e) {
    feedback().message.error(errorText(e));
  } finally {
    dispatch({ type: 'set', fields: { loadingEntries: false } });
  }
}

export function confirmClearLexicon(count: number, dispatch: Dispatch, onChanged: () => void): void {
  feedback().confirm({
    title: '清除自定义词库？',
    content: `将删除你导入的全部 ${count} 个自定义词。内置词库和商品卡里的禁用词不受影响；已有的忽略记录会保留。`,
    okText: '清除',
    okDanger: true,
    cancelText: '取消',
    onOk: async () => {
      try {
        await complianceApi.clearCustomLexicon();
      } catch (e) {
        feedback().message.error(errorText(e));
        throw e;
      }
      feedback().message.success('已清除自定义词库');
      dispatch({ type: 'cleared' });
      changed(dispatch, onChanged);
    },
  });
}
