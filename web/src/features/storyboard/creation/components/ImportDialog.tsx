// "导入分镜": a source (pasted text or a file), then an editable preview of
// the shots the back end read from it, then saving them into the chapter.
import '../creation.css';
import { useMemo, useRef, useState } from 'react';
import { Alert, App, Button, Checkbox, Input, Modal, Popconfirm, Radio, Select, Space, Steps, Table, Tabs, Tag, Tooltip, Typography } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { DeleteOutlined, WarningOutlined } from '@ant-design/icons';
import { storyboardApi } from '../../../../api/commands';
import { errorText, reportFailure } from '../../../../api/errors';
import { platform } from '../../../../api/platform';
import type { ColumnMapEntry } from '../../../../api/records';
import type { ShotDraft } from '../../../../api/types';
import { latestRequests } from '../../../../hooks/useLatestRequest';
import { feedback } from '../../../../lib/feedback';
import { confirmReplaceShots } from '../../shared/replaceConfirm';
import { SHOT_FIELDS } from '../../shared/vocabulary';
import {
  FILE_EXTENSIONS,
  FORMAT_CHOICES,
  IMPORT_SHOT_LIMIT,
  asPreview,
  baseName,
  deleteRows,
  detectedFormatTag,
  editRow,
  fileWarnings,
  formatLabel,
  largeChapterNotice,
  parseRequest,
  pasteStats,
  previewRows,
  retryFormats,
  rowWarnings,
  splitCharacters,
  summaryLine,
  warningsAreMild,
  type ImportFormat,
  type ImportPreview,
  type PreviewRow,
  type PromptsSplit,
} from '../logic';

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

type TextField = Exclude<keyof ShotDraft, 'characters' | 'point_id' | 'point_index' | 'shot_no' | 'order_index'>;

const IGNORE = '__ignore';
const MAPPABLE = SHOT_FIELDS.map((f) => ({ value: f.field as string, label: f.label }));

/** A text cell that keeps its value to itself until it loses focus. */
function CellText(props: { value: string; rows: number; onCommit(v: string): void; label: string }) {
  return (
    <Input.TextArea
      defaultValue={props.value}
      autoSize={{ minRows: 1, maxRows: props.rows }}
      variant="borderless"
      aria-label={props.label}
      onBlur={(e) => {
        if (e.target.value !== props.value) props.onCommit(e.target.value);
      }}
      style={{ padding: '2px 4px' }}
    />
  );
}

/** Mounted only while open, so every opening starts from a clean source. */
export function ImportDialog(props: ImportDialogProps) {
  return props.open ? <ImportDialogBody {...props} /> : null;
}

function ImportDialogBody(props: ImportDialogProps) {
  const { modal } = App.useApp();
  const latest = useRef(latestRequests()).current;
  const [step, setStep] = useState<0 | 1>(0);
  const [tab, setTab] = useState<'paste' | 'file'>('paste');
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
  const [allWarnings, setAllWarnings] = useState(false);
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

  const textColumn = (field: TextField, title: string, width: number, maxRows = 4) => ({
    title,
    key: field,
    width,
    render: (_: unknown, r: PreviewRow) => (
      <CellText value={(r.draft[field] as string | undefined) ?? ''} rows={maxRows} label={title} onCommit={(v) => update(r.key, field, v)} />
    ),
  });

  const columns: ColumnsType<PreviewRow> = [
    {
      title: '#',
      key: 'no',
      width: 74,
      fixed: 'left',
      render: (_, r) => {
        const n = rows.indexOf(r) + 1;
        const ws = warningsByRow.get(r.index);
        return (
          <Space size={4}>
            <span>{n}</span>
            {ws ? (
              <Tooltip title={ws.map((w, i) => <div key={i}>{w}</div>)}>
                <WarningOutlined style={{ color: warningsAreMild(ws) ? 'var(--text-muted)' : 'var(--warning)' }} aria-label="行警告" />
              </Tooltip>
            ) : null}
          </Space>
        );
      },
    },
    textColumn('scene', '场景', 120),
    textColumn('shot_type', '景别', 84),
    {
      title: '角色',
      key: 'characters',
      width: 150,
      render: (_, r) => (
        <Select
          mode="tags"
          size="small"
          variant="borderless"
          style={{ width: '100%' }}
          value={r.draft.characters ?? []}
          tokenSeparators={[',', '，', '、']}
          open={false}
          suffixIcon={null}
          aria-label="角色"
          onChange={(v: string[]) => update(r.key, 'characters', splitCharacters(v))}
        />
      ),
    },
    textColumn('action', '动作', 220),
    textColumn('dialogue', '对白', 180),
    textColumn('narration', '旁白', 180),
    textColumn('image_prompt', '画面提示词', 240, 6),
    textColumn('video_prompt', '视频提示词', 240, 6),
    textColumn('notes', '备注', 160),
    {
      title: '',
      key: 'delete',
      width: 48,
      fixed: 'right',
      render: (_, r) => (
        <Popconfirm title="删除这一行？" okText="删除" cancelText="取消" okButtonProps={{ danger: true }} onConfirm={() => removeRows([r.key])}>
          <Button type="text" size="small" danger icon={<DeleteOutlined />} aria-label="删除这一行" />
        </Popconfirm>
      ),
    },
  ];

  const expandedFields: Array<[TextField, string]> = [
    ['visual_kind', '画面类型'],
    ['emotion', '情绪'],
    ['camera', '运镜'],
    ['angle', '机位'],
    ['composition', '构图'],
    ['lens', '焦段'],
    ['lighting', '光线'],
    ['speaker', '说话人'],
    ['negative_prompt', '反向提示词'],
  ];

  const detected = preview?.format;
  const showSplit = format === 'prompts' || (step === 1 && format === 'auto' && detected === 'prompts');
  const showHeader = format === 'table' || (format === 'auto' && (step === 0 || detected === 'table'));
  const options = (
    <Space wrap className="sb-import-options">
      <span>格式</span>
      <Select style={{ width: 130 }} value={format} onChange={changeFormat} options={FORMAT_CHOICES.map((c) => ({ value: c.value, label: c.label }))} aria-label="格式" />
      {showSplit ? (
        <Radio.Group value={split} onChange={(e) => changeSplit(e.target.value)}>
          <Radio value="line">按行</Radio>
          <Radio value="paragraph">按段（空行分隔）</Radio>
        </Radio.Group>
      ) : null}
      {showHeader ? (
        <Checkbox checked={hasHeader} onChange={(e) => changeHeader(e.target.checked)}>
          表格首行是表头
        </Checkbox>
      ) : null}
      <Typography.Text type="secondary">{FORMAT_CHOICES.find((c) => c.value === format)?.hint}</Typography.Text>
    </Space>
  );

  const errorAlert = error ? (
    <Alert
      type="error"
      showIcon
      style={{ marginTop: 12 }}
      message="解析失败"
      description={
        <div>
          <div style={{ whiteSpace: 'pre-wrap' }}>{error}</div>
          <div style={{ marginTop: 8 }}>如果是体积 / 行数 / 列数超限，请删减内容后再导入；如果是格式判断错了，可以直接改选：</div>
          <Space wrap style={{ marginTop: 8 }}>
            {retryFormats(format).map((f) => (
              <Button key={f} size="small" onClick={() => changeFormatAndParse(f)}>
                {`改选「${formatLabel(f)}」`}
              </Button>
            ))}
          </Space>
        </div>
      }
    />
  ) : null;
  function changeFormatAndParse(f: ImportFormat) {
    setFormat(f);
    setColumnMap(null);
    parse({ format: f, columnMap: null });
  }

  const source = (
    <>
      <Tabs
        activeKey={tab}
        onChange={(k) => {
          setTab(k as 'paste' | 'file');
          resetPreview();
        }}
        items={[
          {
            key: 'paste',
            label: '粘贴文本',
            children: (
              <div>
                <Input.TextArea
                  rows={12}
                  spellCheck={false}
                  style={{ resize: 'vertical' }}
                  value={text}
                  placeholder={'粘贴要导入的内容：JSON / 从 Excel 复制的表格 / Markdown 表格 / 分块文本 / 每行一条提示词\n（Ctrl+Enter 解析预览）'}
                  aria-label="粘贴要导入的内容"
                  onChange={(e) => {
                    setText(e.target.value);
                    // An answer for the text as it was no longer fits.
                    latest.drop();
                    setParsing(false);
                    if (error) setError(null);
                  }}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
                      e.preventDefault();
                      parse();
                    }
                  }}
                />
                <Typography.Text type={stats.tooLarge ? 'danger' : 'secondary'} style={{ display: 'block', marginTop: 4 }}>
                  {stats.line}
                </Typography.Text>
              </div>
            ),
          },
          ...(platform.hasFileDialogs()
            ? [
                {
                  key: 'file',
                  label: '选择文件',
                  children: (
                    <div>
                      <Space>
                        <Button onClick={chooseFile}>选择文件…</Button>
                        {filePath ? (
                          <Tooltip title={filePath}>
                            <span>{baseName(filePath)}</span>
                          </Tooltip>
                        ) : (
                          <Typography.Text type="secondary">尚未选择</Typography.Text>
                        )}
                      </Space>
                      <Typography.Paragraph type="secondary" style={{ marginTop: 8 }}>
                        {`支持 ${FILE_EXTENSIONS.join(' / ')}（≤10MB；CSV 自动识别 UTF-8 / GBK 编码）`}
                      </Typography.Paragraph>
                    </div>
                  ),
                },
              ]
            : []),
        ]}
      />
      <div style={{ marginTop: 8 }}>{options}</div>
      {errorAlert}
    </>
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
          {mappingShown ? (
            <div className="sb-import-mapping">
              <Typography.Text>
                {unmapped
                  ? '列映射：标黄的列没有匹配到字段，请手动指派（改动后立即重新解析，预览里的手工编辑会被重置）'
                  : '列映射：改动后立即重新解析（预览里的手工编辑会被重置）'}
              </Typography.Text>
              <div className="sb-import-mapping-grid">
                {preview.mapping.map((m, i) => (
                  <div key={`${i}-${m.header}`} className="sb-import-mapping-item">
                    <span style={m.field ? undefined : { color: 'var(--warning)' }}>{`${m.header} →`}</span>
                    <Select
                      size="small"
                      style={{ width: 120 }}
                      value={m.field ?? IGNORE}
                      showSearch={{ optionFilterProp: 'label' }}
                      aria-label={`${m.header} 映射`}
                      onChange={(v: string) => changeMapping(m.header, v)}
                      options={[{ value: IGNORE, label: '忽略此列' }, ...MAPPABLE]}
                    />
                  </div>
                ))}
              </div>
            </div>
          ) : null}
          {preview.truncated ? (
            <Alert
              type="warning"
              showIcon
              style={{ marginBottom: 8 }}
              message={`源数据共 ${preview.total_rows} 行，超过单次上限，仅导入前 ${IMPORT_SHOT_LIMIT} 镜`}
            />
          ) : null}
          {files.length > 0 ? (
            <Alert
              type="info"
              showIcon
              style={{ marginBottom: 8 }}
              message={`${files.length} 条文件级提示`}
              description={
                <div>
                  {(allWarnings ? files : files.slice(0, 4)).map((w, i) => (
                    <div key={i}>{w}</div>
                  ))}
                  {files.length > 4 ? (
                    <Button type="link" size="small" style={{ padding: 0 }} onClick={() => setAllWarnings(!allWarnings)}>
                      {allWarnings ? '收起' : `展开全部 ${files.length} 条`}
                    </Button>
                  ) : null}
                  {preview.format === 'blocks' && files.some((w) => w.includes('合并成')) ? (
                    <Space style={{ marginTop: 6, display: 'flex' }} wrap>
                      <span>这看起来不像分块文本，改按：</span>
                      <Button size="small" onClick={() => changeFormatAndParse('prompts')}>
                        提示词清单
                      </Button>
                      <Button size="small" onClick={() => changeFormatAndParse('table')}>
                        表格
                      </Button>
                    </Space>
                  ) : null}
                </div>
              }
            />
          ) : null}
          <Space style={{ marginBottom: 8 }} wrap>
            <Button size="small" danger={selected.length > 0} disabled={selected.length === 0} onClick={() => removeRows(selected)}>
              {selected.length > 0 ? `删除选中 (${selected.length})` : '删除选中'}
            </Button>
            <Typography.Text type="secondary">单元格可直接修改，失焦保存；点行首的展开箭头可编辑情绪 / 运镜 / 机位等更多字段</Typography.Text>
          </Space>
          {rows.length === 0 ? (
            <Alert type="warning" showIcon message="预览里没有可导入的分镜（可能已全部删除，或解析结果为空）" />
          ) : (
            <Table<PreviewRow>
              size="small"
              rowKey="key"
              tableLayout="fixed"
              scroll={{ x: 1700 }}
              dataSource={rows}
              columns={columns}
              rowSelection={{ selectedRowKeys: selected, onChange: (keys) => setSelected(keys as string[]) }}
              rowClassName={(r) => {
                const ws = warningsByRow.get(r.index);
                return ws ? (warningsAreMild(ws) ? 'sb-row-mild' : 'sb-row-warn') : '';
              }}
              pagination={{ defaultPageSize: 20, pageSizeOptions: [20, 50], showSizeChanger: true, showTotal: (n) => `共 ${n} 镜` }}
              expandable={{
                expandedRowRender: (r) => (
                  <div className="sb-import-more">
                    {expandedFields.map(([f, label]) => (
                      <label key={f}>
                        <span>{label}</span>
                        <CellText value={(r.draft[f] as string | undefined) ?? ''} rows={4} label={label} onCommit={(v) => update(r.key, f, v)} />
                      </label>
                    ))}
                  </div>
                ),
              }}
            />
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
