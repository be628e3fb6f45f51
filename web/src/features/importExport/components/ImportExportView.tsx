import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Alert, App, Button, Checkbox, Collapse, Input, Select, Spin, Table, Tag } from 'antd';
import { CheckOutlined, InboxOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { errorText, reportFailure } from '../../../api/errors';
import type { ExportOptions } from '../../../api/records';
import type { Project } from '../../../api/types';
import { features } from '../../../lib/features';
import { useCurrentWorkStore } from '../../../store/currentWork';
import {
  aiBibleFromChapters,
  chooseSavePath,
  choosePaths,
  exportNovel,
  getWork,
  importBatch,
  importNovel,
  listWorks,
  previewBatch,
  previewSplit,
} from '../actions';
import {
  BATCH_FILTER,
  BATCH_RULES,
  EXPORT_FORMATS,
  EXPORT_OPTIONS,
  FRONT_MATTER_TEMPLATE,
  NOVEL_FILTER,
  SINGLE_RULES,
  batchItems,
  batchMessage,
  countsLabel,
  createdLine,
  customFor,
  exportFileName,
  exportOptionsFor,
  failedLine,
  fileNameOf,
  hasBible,
  importableRows,
  metaCounts,
  pickExportWork,
  rowsFromUnits,
  splitStatus,
  failedSplitStatus,
  thousands,
  titleFromFileName,
  worksWithoutBible,
  type BatchResult,
  type BatchRow,
  type ChapterPreview,
  type ExportFormat,
} from '../logic';
import { PackageExport, PackageImport } from './PackageParts';
import './importExport.css';
import { useMounted } from '../../../hooks/useMounted';

/** "/import-export": novels in and out as files. */
export function ImportExportView() {
  const [works, setWorks] = useState<Project[]>([]);
  const [exportId, setExportId] = useState<number | null>(null);
  const { message } = App.useApp();
  const currentId = useCurrentWorkStore((s) => s.currentProjectId);
  const shown = useMounted();

  const loadWorks = useCallback(() => {
    listWorks()
      .then((list) => {
        if (!shown.current) return;
        setWorks(list);
        setExportId((chosen) =>
          pickExportWork(
            list.map((p) => p.id),
            chosen,
            useCurrentWorkStore.getState().currentProjectId,
          ),
        );
      })
      .catch((e) => message.error(errorText(e)));
  }, [message, shown]);
  useEffect(() => loadWorks(), [loadWorks, currentId]);

  return (
    <div className="io-page">
      <h2 className="io-heading">导入 / 导出</h2>
      <div className="io-grid">
        <div className="io-left">
          <div className="io-imports">
            <NovelImportCard shown={shown} />
            {features.projectPackages ? <PackageImport shown={shown} onImported={loadWorks} /> : null}
          </div>
          <BatchImportCard onImported={loadWorks} />
        </div>
        <div className="io-right">
          <ExportCard works={works} exportId={exportId} onChoose={setExportId} />
        </div>
      </div>
    </div>
  );
}

type Shown = { current: boolean };

/** Makes the new work current and opens the workspace. */
function useOpenWork() {
  const navigate = useNavigate();
  return async (id: number) => {
    const p = await getWork(id);
    useCurrentWorkStore.getState().setCurrentProject(p);
    navigate('/workspace');
  };
}

function NovelImportCard({ shown }: { shown: Shown }) {
  const { message } = App.useApp();
  const openWork = useOpenWork();
  const [path, setPath] = useState<string | null>(null);
  const [fileName, setFileName] = useState('');
  const [rule, setRule] = useState('chapter');
  const [pattern, setPattern] = useState('');
  const [chapters, setChapters] = useState<ChapterPreview[]>([]);
  const [previewing, setPreviewing] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [title, setTitle] = useState('');
  const [withAi, setWithAi] = useState(false);
  const [importing, setImporting] = useState(false);
  const seq = useRef(0);

  const preview = async (p: string, r: string, custom: string | undefined) => {
    const n = ++seq.current;
    setPreviewing(true);
    try {
      const list = await previewSplit(p, r, custom);
      if (n === seq.current && shown.current) {
        setChapters(list);
        setFailure(null);
      }
    } catch (e) {
      if (n === seq.current && shown.current) {
        message.error(errorText(e));
        setChapters([]);
        setFailure(errorText(e));
      }
    } finally {
      if (n === seq.current && shown.current) setPreviewing(false);
    }
  };

  const choose = async () => {
    const [picked] = await choosePaths({ filter: NOVEL_FILTER });
    if (!picked) return;
    const name = fileNameOf(picked);
    setPath(picked);
    setFileName(name);
    setTitle(titleFromFileName(name));
    void preview(picked, rule, customFor(rule, pattern));
  };

  const changeRule = (r: string) => {
    setRule(r);
    if (r !== 'regex' && path) void preview(path, r, undefined);
  };

  const onPatternKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && path) void preview(path, 'regex', customFor('regex', pattern));
  };

  const run = async () => {
    if (!path) return void message.warning('请先选择文件');
    if (!title.trim()) return void message.warning('请填写作品名');
    setImporting(true);
    await reportFailure(
      message,
      async () => {
        const id = await importNovel(title.trim(), path, rule, customFor(rule, pattern));
        if (withAi) {
          try {
            const r = await aiBibleFromChapters(id);
            message.success(r ? `导入成功 · AI 建档：角色 ${r.characters} · 世界观 ${r.worldbuilding}` : '导入成功');
          } catch (e) {
            message.warning(`导入成功，但 AI 提取设定失败：${errorText(e)}`);
          }
        } else {
          message.success('导入成功');
        }
        if (shown.current) await openWork(id);
      },
      () => {
        if (shown.current) setImporting(false);
      },
    );
  };

  return (
    <section className="io-card" aria-label="导入小说">
      <h3>导入小说</h3>
      <div className="io-drop" role="button" tabIndex={0} onClick={choose} onKeyDown={(e) => e.key === 'Enter' && choose()}>
        <InboxOutlined className="io-drop-icon" />
        <div>点击选择 .txt / .md 文件</div>
        <div className="io-hint">支持 UTF-8 / GBK 自动识别</div>
      </div>
      {path ? (
        <>
          <div className="io-row">
            <span className="io-label">章节切分</span>
            <Select
              aria-label="章节切分"
              value={rule}
              onChange={changeRule}
              options={SINGLE_RULES.map((r) => ({ value: r.value, label: r.label }))}
              style={{ minWidth: 160 }}
            />
          </div>
          {rule === 'regex' ? (
            <Input
              placeholder="自定义标题正则，回车预览"
              value={pattern}
              onChange={(e) => setPattern(e.target.value)}
              onKeyDown={onPatternKey}
            />
          ) : null}
          <Spin spinning={previewing}>
            <div className="io-preview" data-testid="split-preview">
              {failure !== null || (chapters.length === 0 && !previewing) ? (
                <div className="io-status io-status-failed" data-testid="split-status">
                  {failedSplitStatus(fileName, failure)}
                </div>
              ) : (
                <div className="io-status" data-testid="split-status">
                  {splitStatus(fileName, chapters)}
                </div>
              )}
              {chapters.slice(0, 8).map((c, i) => (
                <div className="io-chapter" key={i}>
                  <span className="io-chapter-title">{c.title}</span>
                  <span className="io-hint">{thousands(c.word_count)} 字</span>
                </div>
              ))}
              {chapters.length > 8 ? <div className="io-hint">… 还有 {chapters.length - 8} 章</div> : null}
            </div>
          </Spin>
          <Input addonBefore="作品名" placeholder="作品名" value={title} onChange={(e) => setTitle(e.target.value)} />
          <Checkbox checked={withAi} onChange={(e) => setWithAi(e.target.checked)}>
            导入后用 AI 提取角色 / 世界观建档
          </Checkbox>
          <Button type="primary" block loading={importing} disabled={chapters.length === 0} onClick={run}>
            {withAi ? '导入并 AI 建档' : '导入为新作品'}
          </Button>
        </>
      ) : null}
    </section>
  );
}

function BatchImportCard({ onImported }: { onImported: () => void }) {
  const { message } = App.useApp();
  const [mode, setMode] = useState<'file' | 'folder'>('file');
  const [rule, setRule] = useState('markdown');
  const [pattern, setPattern] = useState('');
  const [paths, setPaths] = useState<string[]>([]);
  const [rows, setRows] = useState<BatchRow[]>([]);
  const [previewing, setPreviewing] = useState(false);
  const [withAi, setWithAi] = useState(false);
  const [importing, setImporting] = useState(false);
  const [aiStep, setAiStep] = useState<{ i: number; total: number } | null>(null);
  const [result, setResult] = useState<BatchResult | null>(null);
  const seq = useRef(0);

  const preview = async (p: string[], m: 'file' | 'folder', r: string, custom: string | undefined) => {
    if (p.length === 0) return;
    const n = ++seq.current;
    setResult(null);
    setPreviewing(true);
    try {
      const units = await previewBatch(p, m, r, custom);
      if (n !== seq.current) return;
      setRows(rowsFromUnits(units));
      if (units.length === 0) message.warning(m === 'folder' ? '所选目录下未发现作品（需含 .md）' : '未发现可导入文件');
    } catch (e) {
      if (n !== seq.current) return;
      message.error(errorText(e));
      setRows([]);
    } finally {
      if (n === seq.current) setPreviewing(false);
    }
  };

  const switchMode = (m: 'file' | 'folder') => {
    setMode(m);
    setPaths([]);
    setRows([]);
    setResult(null);
  };

  const choose = async () => {
    const picked =
      mode === 'file'
        ? await choosePaths({ filter: BATCH_FILTER, multiple: true })
        : await choosePaths({ directory: true, multiple: true });
    if (picked.length === 0) return;
    setPaths(picked);
    void preview(picked, mode, rule, customFor(rule, pattern));
  };

  const changeRule = (r: string) => {
    setRule(r);
    if (r !== 'regex') void preview(paths, mode, r, undefined);
  };

  const edit = (source: string, field: 'editTitle' | 'editGenre', value: string) =>
    setRows((list) => list.map((r) => (r.source === source ? { ...r, [field]: value } : r)));

  const run = async () => {
    const items = batchItems(rows);
    if (items.length === 0) return void message.warning('没有可导入的作品（每部需至少切出 1 章）');
    setImporting(true);
    try {
      const r = await importBatch(mode, rule, customFor(rule, pattern), items);
      let tried = 0;
      if (withAi && r.created.length > 0) {
        const todo = worksWithoutBible(r.created);
        tried = todo.length;
        for (let i = 0; i < todo.length; i++) {
          setAiStep({ i: i + 1, total: todo.length });
          await aiBibleFromChapters(todo[i].project_id).catch(() => null);
        }
        setAiStep(null);
      }
      setResult(r);
      const text = batchMessage(r, tried);
      if (r.failed.length === 0) message.success(text);
      else message.warning(text);
      onImported();
    } catch (e) {
      message.error(errorText(e));
    } finally {
      setImporting(false);
      setAiStep(null);
    }
  };

  const k = importableRows(rows).length;
  const columns = [
    {
      title: '作品名',
      width: 190,
      render: (_: unknown, r: BatchRow) => (
        <Input size="small" placeholder="作品名" value={r.editTitle} onChange={(e) => edit(r.source, 'editTitle', e.target.value)} />
      ),
    },
    {
      title: '题材',
      width: 100,
      render: (_: unknown, r: BatchRow) => (
        <Input size="small" placeholder="—" value={r.editGenre} onChange={(e) => edit(r.source, 'editGenre', e.target.value)} />
      ),
    },
    { title: '章节', width: 60, align: 'center' as const, render: (_: unknown, r: BatchRow) => r.chapters.length },
    {
      title: '元数据',
      width: 180,
      render: (_: unknown, r: BatchRow) => {
        if (!r.has_front_matter) return <Tag>无</Tag>;
        const m = metaCounts(r.meta);
        return (
          <>
            <Tag color="green">front-matter</Tag>
            {hasBible(m) ? <span className="io-hint">{countsLabel(m)}</span> : null}
          </>
        );
      },
    },
    {
      title: '状态',
      render: (_: unknown, r: BatchRow) => (r.warning ? <Tag color="warning">{r.warning}</Tag> : <Tag color="blue">就绪</Tag>),
    },
  ];

  return (
    <section className="io-card" aria-label="批量导入成品">
      <h3>批量导入成品</h3>
      <Alert
        type="info"
        showIcon
        message="在 md 头部写 YAML front-matter，作品名 / 介绍 / 角色 / 世界观 / 时间线随成品一起导入（不写也能导，只切章节）"
        description={
          <Collapse
            ghost
            size="small"
            items={[
              {
                key: 't',
                label: '查看 front-matter 模板',
                children: <pre className="io-template">{FRONT_MATTER_TEMPLATE.join('\n')}</pre>,
              },
            ]}
          />
        }
      />
      <div className="io-row">
        <Button type={mode === 'file' ? 'primary' : 'default'} onClick={() => switchMode('file')}>
          每个 md = 一部
        </Button>
        <Button type={mode === 'folder' ? 'primary' : 'default'} onClick={() => switchMode('folder')}>
          每个文件夹 = 一部
        </Button>
        {mode === 'file' ? (
          <Select
            aria-label="批量章节切分"
            value={rule}
            onChange={changeRule}
            options={BATCH_RULES.map((r) => ({ value: r.value, label: r.label }))}
            style={{ minWidth: 200 }}
          />
        ) : null}
        <Button loading={previewing} onClick={choose}>
          {mode === 'file' ? '选择 md 文件（可多选）' : '选择作品文件夹'}
        </Button>
      </div>
      {mode === 'file' && rule === 'regex' ? (
        <Input
          placeholder="自定义标题正则，回车预览"
          value={pattern}
          onChange={(e) => setPattern(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && void preview(paths, mode, 'regex', customFor('regex', pattern))}
        />
      ) : null}
      {rows.length > 0 ? (
        <Table
          size="small"
          rowKey="source"
          pagination={false}
          scroll={{ y: 320 }}
          columns={columns}
          dataSource={rows}
          expandable={{
            rowExpandable: (r) => r.chapters.length > 0 || !!r.meta,
            expandedRowRender: (r) => <RowDetail row={r} />,
          }}
        />
      ) : null}
      <Checkbox checked={withAi} onChange={(e) => setWithAi(e.target.checked)}>
        未带设定的作品，导入后用 AI 补角色 / 世界观
      </Checkbox>
      <Button type="primary" loading={importing} onClick={run}>
        {aiStep ? `AI 补设定 ${aiStep.i}/${aiStep.total}…` : `导入 ${k} 部作品`}
      </Button>
      {result ? (
        <div className="io-result" data-testid="batch-result">
          <div>
            成功 {result.created.length} 部 · 失败 {result.failed.length} 部
          </div>
          {result.created.map((c) => (
            <div key={`c${c.project_id}`}>{createdLine(c)}</div>
          ))}
          {result.failed.map((f, i) => (
            <div key={`f${i}`}>
              <Tag color="red">失败</Tag>
              {failedLine(f)}
            </div>
          ))}
        </div>
      ) : null}
    </section>
  );
}

function RowDetail({ row }: { row: BatchRow }) {
  const names = (row.meta?.characters ?? []).map((c) => c.name ?? '').filter(Boolean);
  const terms = (row.meta?.worldbuilding ?? []).map((w) => w.term ?? '').filter(Boolean);
  const events = (row.meta?.timeline ?? []).map((t) => t.event ?? '').filter(Boolean);
  return (
    <div className="io-detail">
      <div>
        章节（{row.chapters.length}）：{row.chapters.map((c) => c.title).join(' / ') || '—'}
      </div>
      {names.length ? <div>角色：{names.join('、')}</div> : null}
      {terms.length ? <div>世界观：{terms.join('、')}</div> : null}
      {events.length ? <div>时间线：{events.join('、')}</div> : null}
    </div>
  );
}

function ExportCard({
  works,
  exportId,
  onChoose,
}: {
  works: Project[];
  exportId: number | null;
  onChoose: (id: number) => void;
}) {
  const { message } = App.useApp();
  const [format, setFormat] = useState<ExportFormat>('txt');
  const [options, setOptions] = useState<Required<ExportOptions>>({
    normalize_titles: false,
    append_word_count: false,
    strip_ai_marks: false,
  });
  const [exporting, setExporting] = useState(false);
  const work = works.find((p) => p.id === exportId);
  const chosenFormat = EXPORT_FORMATS.find((f) => f.value === format)!;

  const run = async () => {
    if (!work) return void message.warning('请选择作品');
    const dest = await chooseSavePath(exportFileName(work.title, format), {
      name: chosenFormat.label,
      extensions: [format],
    });
    if (!dest) return;
    setExporting(true);
    await reportFailure(
      message,
      async () => {
        await exportNovel(work.id, format, dest, exportOptionsFor(format, options));
        message.success('导出完成');
      },
      () => setExporting(false),
    );
  };

  return (
    <section className="io-card" aria-label="导出作品">
      <h3>导出作品</h3>
      <div className="io-label">选择作品</div>
      <Select
        aria-label="选择作品"
        placeholder="选择要导出的作品"
        value={exportId ?? undefined}
        onChange={onChoose}
        options={works.map((p) => ({ value: p.id, label: `${p.title}（${p.chapter_count} 章）` }))}
        style={{ width: '100%' }}
      />
      <div className="io-label">导出格式</div>
      <div className="io-formats" role="radiogroup" aria-label="导出格式">
        {EXPORT_FORMATS.map((f) => (
          <div
            key={f.value}
            role="radio"
            aria-checked={format === f.value}
            tabIndex={0}
            className={`io-format${format === f.value ? ' io-format-on' : ''}`}
            onClick={() => setFormat(f.value)}
            onKeyDown={(e) => e.key === 'Enter' && setFormat(f.value)}
          >
            <div>
              <div className="io-format-label">{f.label}</div>
              <div className="io-hint">{f.desc}</div>
            </div>
            {format === f.value ? <CheckOutlined /> : null}
          </div>
        ))}
      </div>
      {format !== 'zip' ? (
        <>
          <div className="io-label">平台适配（可选）</div>
          {EXPORT_OPTIONS.map((o) => (
            <div key={o.key}>
              <Checkbox checked={options[o.key]} onChange={(e) => setOptions({ ...options, [o.key]: e.target.checked })}>
                {o.label}
              </Checkbox>
            </div>
          ))}
        </>
      ) : null}
      <Button type="primary" block disabled={!work} loading={exporting} onClick={run}>
        导出
      </Button>
      {features.projectPackages ? <PackageExport work={work} /> : null}
    </section>
  );
}
