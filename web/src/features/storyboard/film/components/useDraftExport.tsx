import { App } from 'antd';
import { useNavigate } from 'react-router';
import { exportDraft } from '../actions';
import { draftReport } from '../logic';

/**
 * "导出剪映草稿": the export and its success dialog. `full` (the list layout)
 * adds the skipped-shots hint and the note; `withProviderDialog` lets a
 * missing provider lead to the settings.
 */
export function useDraftExport(chapterId: number, full: boolean, withProviderDialog = true): () => Promise<void> {
  const { modal } = App.useApp();
  const navigate = useNavigate();
  return async () => {
    const result = await exportDraft(chapterId, withProviderDialog ? navigate : null);
    if (!result) return;
    const r = draftReport(result, full);
    modal.success({
      title: '剪映草稿已生成',
      width: 520,
      content: (
        <div data-testid="draft-report" style={{ lineHeight: 1.8 }}>
          <div>{r.name}</div>
          <div>{r.included}</div>
          {r.warnings.map((w, i) => (
            <div key={i} style={{ color: 'var(--warning)' }}>
              {w}
            </div>
          ))}
          {r.note ? <div style={{ marginTop: 8, fontSize: 12, opacity: 0.8 }}>{r.note}</div> : null}
          <div style={{ wordBreak: 'break-all' }}>{r.path}</div>
        </div>
      ),
    });
  };
}
