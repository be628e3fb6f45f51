// The second step of "导入分镜": what was recognised, the sheet and column
// mapping, the source's notices and the editable rows.
import { useMemo, type ReactNode } from 'react';
import { Alert, Button, Select, Space, Tag, Typography } from 'antd';
import { IMPORT_SHOT_LIMIT, detectedFormatTag, fileWarnings, largeChapterNotice, rowWarnings, summaryLine, type ImportPreview } from '../../logic';
import { ImportFileNotices } from './ImportFileNotices';
import { ImportMapping } from './ImportMapping';
import { ImportPreviewTable } from './ImportPreviewTable';
import type { ImportDialogModel } from './useImportDialog';

interface Props {
  model: ImportDialogModel;
  preview: ImportPreview;
  shotCount: number;
  options: ReactNode;
  errorAlert: ReactNode;
}

export function ImportPreviewStep({ model, preview, shotCount, options, errorAlert }: Props) {
  const { state, dispatch, replacing } = model;
  const { rows, selected } = state;
  const warningsByRow = useMemo(() => rowWarnings(preview), [preview]);
  const unmapped = preview.mapping.some((m) => !m.field);
  const mappingShown = preview.format === 'table' && (state.mappingOpen ?? unmapped);
  const files = fileWarnings(preview);
  const largeNotice = largeChapterNotice(shotCount, rows.length, replacing);
  const removeRows = (keys: string[]) => dispatch({ type: 'remove', keys });

  if (state.error)
    return (
      <div>
        <div style={{ marginBottom: 8 }}>{options}</div>
        {errorAlert}
        <Button style={{ marginTop: 8 }} onClick={() => dispatch({ type: 'set', fields: { step: 0 } })}>
          返回修改来源
        </Button>
      </div>
    );
  return (
    <div>
      <div style={{ marginBottom: 8 }}>{options}</div>
      <Space wrap style={{ marginBottom: 8 }}>
        <span>实际识别</span>
        <Tag color="blue">{detectedFormatTag(preview)}</Tag>
        {preview.encoding ? <Tag>{`编码 ${preview.encoding}`}</Tag> : null}
        <Typography.Text type="secondary">{summaryLine(preview, warningsByRow.size)}</Typography.Text>
        {preview.sheets.length > 0 ? (
          <>
            <span>工作表</span>
            <Select
              style={{ minWidth: 140 }}
              value={state.sheet ?? undefined}
              onChange={model.changeSheet}
              aria-label="工作表"
              options={preview.sheets.map((s) => ({ value: s, label: preview.hidden_sheets.includes(s) ? `${s}（隐藏）` : s }))}
            />
          </>
        ) : null}
        {preview.format === 'table' ? (
          <Button size="small" onClick={() => dispatch({ type: 'set', fields: { mappingOpen: !mappingShown } })}>
            {mappingShown ? '收起列映射' : '调整列映射'}
          </Button>
        ) : null}
      </Space>
      {mappingShown ? <ImportMapping preview={preview} unmapped={unmapped} onChange={model.changeMapping} /> : null}
      {preview.truncated ? (
        <Alert type="warning" showIcon style={{ marginBottom: 8 }} message={`源数据共 ${preview.total_rows} 行，超过单次上限，仅导入前 ${IMPORT_SHOT_LIMIT} 镜`} />
      ) : null}
      {files.length > 0 ? <ImportFileNotices preview={preview} files={files} onReread={model.rereadAs} /> : null}
      <Space style={{ marginBottom: 8 }} wrap>
        <Button size="small" danger={selected.length > 0} disabled={selected.length === 0} onClick={() => removeRows(selected)}>
          {selected.length > 0 ? `删除选中 (${selected.length})` : '删除选中'}
        </Button>
        <Typography.Text type="secondary">单元格可直接修改，失焦保存；点行首的展开箭头可编辑情绪 / 运镜 / 机位等更多字段</Typography.Text>
      </Space>
      {rows.length === 0 ? (
        <Alert type="warning" showIcon message="预览里没有可导入的分镜（可能已全部删除，或解析结果为空）" />
      ) : (
        <ImportPreviewTable
          rows={rows}
          warningsByRow={warningsByRow}
          selected={selected}
          onSelect={(keys) => dispatch({ type: 'set', fields: { selected: keys } })}
          onEdit={(key, field, value) => dispatch({ type: 'edit', key, field, value })}
          onRemove={removeRows}
        />
      )}
      {largeNotice ? <Alert type="info" showIcon style={{ marginTop: 8 }} message={largeNotice} /> : null}
    </div>
  );
}
