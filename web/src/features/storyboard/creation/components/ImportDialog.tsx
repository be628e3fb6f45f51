// "导入分镜": a source (pasted text or a file), then an editable preview of
// the shots the back end read from it, then saving them into the chapter.
import '../creation.css';
import { useMemo, useRef, useState } from 'react';
import { Alert, App, Button, Modal, Radio, Select, Space, Steps, Tag, Typography } from 'antd';
import { storyboardApi } from '../../../../api/commands';
import { errorText, reportFailure } from '../../../../api/errors';
import { platform } from '../../../../api/platform';
import type { ColumnMapEntry } from '../../../../api/records';
import type { ShotDraft } from '../../../../api/types';
import { latestRequests } from '../../../../hooks/useLatestRequest';
import { feedback } from '../../../../lib/feedback';
import { confirmReplaceShots } from '../../shared/replaceConfirm';
import {
  FILE_EXTENSIONS,
  IMPORT_SHOT_LIMIT,
  asPreview,
  deleteRows,
  detectedFormatTag,
  editRow,
  fileWarnings,
  largeChapterNotice,
  parseRequest,
  pasteStats,
  previewRows,
  rowWarnings,
  summaryLine,
  type ImportFormat,
  type ImportPreview,
  type PreviewRow,
  type PromptsSplit,
} from '../logic';
import { ImportFileNotices } from './importDialog/ImportFileNotices';
import { IGNORE, ImportMapping } from './importDialog/ImportMapping';
import { ImportPreviewTable } from './importDialog/ImportPreviewTable';
import { ImportOptions, ImportParseError, ImportSource, type SourceTab } from './importDialog/ImportSource';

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

/** Mounted only while open, so every opening starts from a clean source. */
export function ImportDialog(props: ImportDialogProps) {
  return props.open ? <ImportDialogBody {...props} /> : null;
}

function ImportDialogBody(props: ImportDialogProps) {
  const { modal } = App.useApp();
  const latest = useRef(latestRequests()).current;
  const [step, setStep] = useState<0 | 1>(0);
  const [tab, setTab] = useState<SourceTab>('paste');
  const [text, setText] = useState('');
  const [filePath, setFilePath] = useState<string | null>(null);
  const [format, setFormat] = useState<ImportFormat>('auto');
  const [split, setSplit] = useState<PromptsSplit>('line');
  const [hasHeader, setHasHeader] = useState(true);
  const [sheet, setSheet] = useState<string | null>(null);
  const [columnMap, setColumnMap] = useState<ColumnMapEntry[] | null>(null);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [rows, setRows] = useState<PreviewRow[]>([]);
  const [selected, setSelected] = useState<string[]>([]);
  const [dirty, setDirty] = useState(false);
  const [parsing, setParsing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [mappingOpen, setMappingOpen] = useState<boolean | null>(null);
  const [mode, setMode] = useState<'append' | 'replace'>('append');
  const [saving, setSaving] = useState(false);

  const stats = pasteStats(text);
  const hasShots = props.shotCount > 0;
  const replacing = hasShots && mode === 'replace';

  const resetPreview = () => {
    latest.drop();
    setParsing(false);
    setPreview(null);
    setRows([]);
    setSelected([]);
    setDirty(false);
    setColumnMap(null);
    setMappingOpen(null);
    setError(null);
    setSheet(null);
  };

  interface ParseChoice {
    format?: ImportFormat;
    split?: PromptsSplit;
    hasHeader?: boolean;
    sheet?: string | null;
    columnMap?: ColumnMapEntry[] | null;
  }

  const parse = (c: ParseChoice = {}) => {
    const f = c.format ?? format;
    if (tab === 'paste') {
      if (!text.trim()) return feedback().message.warning('请先粘贴要导入的内容');
      if (stats.tooLarge) return feedback().message.warning('粘贴内容超过 2MB，请删减，或改用「选择文件」');
    } else if (!filePath) {
      return feedback().message.warning('请先选择文件');
    }
    const request = parseRequest({
      format: f,
      source: tab === 'paste' ? { text } : { filePath: filePath! },
      sheet: c.sheet !== undefined ? c.sheet : sheet,
      hasHeader: c.hasHeader ?? hasHeader,
      columnMap: c.columnMap !== undefined ? c.columnMap : columnMap,
      split: c.split ?? split,
    });
    setParsing(true);
    latest(
      storyboardApi.parseStoryboardImport(request),
      (answer) => {
        const p = asPreview(answer);
        setParsing(false);
        setError(null);
        setPreview(p);
        setRows(previewRows(p));
        setSelected([]);
        setDirty(false);
        setSheet(p.sheet ?? null);
        setStep(1);
      },
      (e) => {
        setParsing(false);
        setError(errorText(e));
      },
    );
  };

  const cancelParse = () => {
    latest.drop();
    setParsing(false);
  };

  // Options that change what is read parse again in the preview; all but the
  // split also forget a hand-made column mapping, which belonged to the old columns.
  const rereadUnmapped = (over: { format?: ImportFormat; hasHeader?: boolean }) => {
    if (step !== 1) return;
    setColumnMap(null);
    parse({ ...over, columnMap: null });
  };
  const changeFormat = (f: ImportFormat) => {
    setFormat(f);
    rereadUnmapped({ format: f });
  };
  const changeSplit = (s: PromptsSplit) => {
    setSplit(s);
    if (step === 1) parse({ split: s });
  };
  const changeHeader = (h: boolean) => {
    setHasHeader(h);
    rereadUnmapped({ hasHeader: h });
  };
  const changeSheet = (s: string) => {
    setSheet(s);
    setColumnMap(null);
    parse({ sheet: s, columnMap: null });
  };
  const changeMapping = (header: string, field: string) => {
    const base = preview?.mapping ?? [];
    const next = base.map((m) => (m.header === header ? { header, field: field === IGNORE ? null : field } : { header: m.header, field: m.field ?? null }));
    setColumnMap(next);
    setMappingOpen(true);
    parse({ columnMap: next });
  };

  const chooseFile = async () => {
    try {
      const picked = await platform.openDialog({
        filters: [{ name: '分镜数据', extensions: [...FILE_EXTENSIONS] }],
        multiple: false,
      });
      const path = Array.isArray(picked) ? (picked[0] ?? null) : picked;
      if (!path) return;
      resetPreview();
      setFilePath(path);
    } catch (e) {
      feedback().message.error(errorText(e));
    }
  };

  const close = () => {
    latest.drop();
    props.onClose();
  };
  const requestClose = () => {
    if (!dirty) return close();
    modal.confirm({
      title: '放弃导入？',
      content: '预览里有未导入的修改，关闭后将丢失。',
      okText: '放弃并关闭',
      okButtonProps: { danger: true },
      cancelText: '继续编辑',
      autoFocusButton: 'cancel',
      onOk: close,
    });
  };

  const save = async () => {
    const drafts = rows.map((r) => r.draft);
    setSaving(true);
    await reportFailure(
      feedback().message,
      async () => {
        // The answer lists the chapter's shots after the save, appended ones and all.
        await storyboardApi.saveStoryboardFromDraft(props.workId, props.chapterId, drafts, replacing, 'import');
        feedback().message.success(`已导入 ${drafts.length} 个分镜`);
        props.onImported();
        close();
      },
      () => setSaving(false),
    );
  };
  const startImport = () => {
    if (!replacing) return void save();
    void confirmReplaceShots({
      chapterId: props.chapterId,
      fallbackCount: props.shotCount,
      title: '替换本章分镜',
      okText: '确认替换',
      tail: `并导入 ${rows.length} 个新分镜`,
      onOk: save,
    });
  };

  const warningsByRow = useMemo(() => (preview ? rowWarnings(preview) : new Map<number, string[]>()), [preview]);
  const update = (key: string, field: keyof ShotDraft, value: unknown) => {
    setRows((rs) => {
      const next = editRow(rs, key, field, value as never);
      if (next !== rs) setDirty(true);
      return next;
    });
  };
  const removeRows = (keys: string[]) => {
    setRows((rs) => deleteRows(rs, new Set(keys)));
    setSelected((s) => s.filter((k) => !keys.includes(k)));
    setDirty(true);
  };

  const detected = preview?.format;
  const showSplit = format === 'prompts' || (step === 1 && format === 'auto' && detected === 'prompts');
  const showHeader = format === 'table' || (format === 'auto' && (step === 0 || detected === 'table'));
  const options = (
    <ImportOptions
      format={format}
      split={split}
      hasHeader={hasHeader}
      showSplit={showSplit}
      showHeader={showHeader}
      onFormat={changeFormat}
      onSplit={changeSplit}
      onHeader={changeHeader}
    />
  );

  const errorAlert = error ? <ImportParseError error={error} format={format} onReread={changeFormatAndParse} /> : null;
  function changeFormatAndParse(f: ImportFormat) {
    setFormat(f);
    setColumnMap(null);
    parse({ format: f, columnMap: null });
  }

  const source = (
    <ImportSource
      tab={tab}
      onTab={(k) => {
        setTab(k);
        resetPreview();
      }}
      text={text}
      stats={stats}
      onText={(value) => {
        setText(value);
        // An answer for the text as it was no longer fits.
        latest.drop();
        setParsing(false);
        if (error) setError(null);
      }}
      onSubmit={() => parse()}
      filePath={filePath}
      onChooseFile={chooseFile}
      options={options}
      errorAlert={errorAlert}
    />
  );

  const unmapped = preview?.mapping.some((m) => !m.field) ?? false;
  const mappingShown = preview?.format === 'table' && (mappingOpen ?? unmapped);
  const files = preview ? fileWarnings(preview) : [];
  const largeNotice = preview ? largeChapterNotice(props.shotCount, rows.length, replacing) : null;
  const sheetNames = preview?.sheets ?? [];

  const previewStep = preview ? (
    <div>
      <div style={{ marginBottom: 8 }}>{options}</div>
      {error ? (
        <>
          {errorAlert}
          <Button style={{ marginTop: 8 }} onClick={() => setStep(0)}>
            返回修改来源
          </Button>
        </>
      ) : (
        <>
          <Space wrap style={{ marginBottom: 8 }}>
            <span>实际识别</span>
            <Tag color="blue">{detectedFormatTag(preview)}</Tag>
            {preview.encoding ? <Tag>{`编码 ${preview.encoding}`}</Tag> : null}
            <Typography.Text type="secondary">{summaryLine(preview, warningsByRow.size)}</Typography.Text>
            {sheetNames.length > 0 ? (
              <>
                <span>工作表</span>
                <Select
                  style={{ minWidth: 140 }}
                  value={sheet ?? undefined}
                  onChange={changeSheet}
                  aria-label="工作表"
                  options={sheetNames.map((s) => ({ value: s, label: preview.hidden_sheets.includes(s) ? `${s}（隐藏）` : s }))}
                />
              </>
            ) : null}
            {preview.format === 'table' ? (
              <Button size="small" onClick={() => setMappingOpen(!mappingShown)}>
                {mappingShown ? '收起列映射' : '调整列映射'}
              </Button>
            ) : null}
          </Space>
          {mappingShown ? <ImportMapping preview={preview} unmapped={unmapped} onChange={changeMapping} /> : null}
          {preview.truncated ? (
            <Alert
              type="warning"
              showIcon
              style={{ marginBottom: 8 }}
              message={`源数据共 ${preview.total_rows} 行，超过单次上限，仅导入前 ${IMPORT_SHOT_LIMIT} 镜`}
            />
          ) : null}
          {files.length > 0 ? <ImportFileNotices preview={preview} files={files} onReread={changeFormatAndParse} /> : null}
          <Space style={{ marginBottom: 8 }} wrap>
            <Button size="small" danger={selected.length > 0} disabled={selected.length === 0} onClick={() => removeRows(selected)}>
              {selected.length > 0 ? `删除选中 (${selected.length})` : '删除选中'}
            </Button>
            <Typography.Text type="secondary">单元格可直接修改，失焦保存；点行首的展开箭头可编辑情绪 / 运镜 / 机位等更多字段</Typography.Text>
          </Space>
          {rows.length === 0 ? (
            <Alert type="warning" showIcon message="预览里没有可导入的分镜（可能已全部删除，或解析结果为空）" />
          ) : (
            <ImportPreviewTable rows={rows} warningsByRow={warningsByRow} selected={selected} onSelect={setSelected} onEdit={update} onRemove={removeRows} />
          )}
          {largeNotice ? <Alert type="info" showIcon style={{ marginTop: 8 }} message={largeNotice} /> : null}
        </>
      )}
    </div>
  ) : null;

  const parseDisabled = tab === 'paste' ? !text.trim() || stats.tooLarge : !filePath;
  const footer = (
    <Space wrap style={{ width: '100%', justifyContent: 'flex-end' }}>
      {step === 1 && hasShots ? (
        <Radio.Group value={mode} onChange={(e) => setMode(e.target.value)}>
          <Radio value="append">追加到本章末尾</Radio>
          <Radio value="replace">替换本章</Radio>
        </Radio.Group>
      ) : null}
      {step === 1 ? <Button onClick={() => setStep(0)}>上一步</Button> : null}
      <Button onClick={requestClose}>取消</Button>
      {parsing ? <Button onClick={cancelParse}>取消解析</Button> : null}
      {step === 0 ? (
        <Button type="primary" loading={parsing} disabled={parseDisabled} onClick={() => parse()}>
          解析预览
        </Button>
      ) : (
        <Button type="primary" loading={saving} disabled={rows.length === 0 || parsing || !!error} onClick={startImport}>
          {replacing ? `替换并导入 ${rows.length} 个分镜` : `导入 ${rows.length} 个分镜`}
        </Button>
      )}
    </Space>
  );

  return (
    <Modal
      open={props.open}
      title="导入分镜"
      width="min(1240px, 96vw)"
      centered
      maskClosable={false}
      destroyOnHidden
      onCancel={requestClose}
      footer={footer}
      styles={{ body: { maxHeight: 'calc(100vh - 290px)', overflowY: 'auto' } }}
    >
      <Steps size="small" current={step} style={{ maxWidth: 360, marginBottom: 16 }} items={[{ title: '选择来源' }, { title: '预览与导入' }]} />
      {step === 0 || !preview ? source : previewStep}
    </Modal>
  );
}
