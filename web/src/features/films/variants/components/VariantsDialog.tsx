import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Alert, App, Button, Input, Modal, Popconfirm, Space, Table, Tabs, Tag, Tooltip, Typography } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { mediaApi, projectApi, variantApi } from '../../../../api/commands';
import { errorText, showError } from '../../../../api/errors';
import { platform } from '../../../../api/platform';
import type { BgmFileOption, FilmSubtitleOptions, Project, VariantFilmStatus } from '../../../../api/types';
import type { VariantsDialogProps } from '../../../../slots/storyboard';
import { ensureListening, run, runInOrder, useVariantStore } from '../../store';
import { useFilmDurations, useMediaSrc } from '../durations';
import {
  asParams,
  charCount,
  cutChars,
  describe,
  displayedState,
  emptyForm,
  formFromParams,
  missingShots,
  musicNames,
  NAME_MAX,
  progressText,
  STATE_TAGS,
  staleTexts,
  withoutMissingShots,
  type VariantForm,
} from '../logic';
import { CompareTab } from './CompareTab';
import { CreateTab } from './CreateTab';
import { ExportDialog } from './ExportDialog';

const BANNER =
  '变体在单独的队列里逐个渲染（同一时刻只渲一个，按点击先后排队，批量发起的按列表顺序）；「生成本章成片」不进这个队列，可以同时进行。关闭窗口、切换页面或刷新都不影响渲染；应用退出时还没渲完的会标为失败，重新生成即可。';

type TabKey = 'queue' | 'create' | 'compare';

// The queue's columns side by side with the tags readable; a narrower dialog scrolls the table across.
const QUEUE_MIN_WIDTH = 1100;

/** The "成片变体" dialog: the render queue, batch creation and side-by-side comparison. */
export function VariantsDialog(props: VariantsDialogProps) {
  return (
    <Modal title="成片变体" open={props.open} onCancel={props.onClose} width={1160} maskClosable={false} destroyOnHidden footer={null}>
      {props.open ? <VariantsBody {...props} /> : null}
    </Modal>
  );
}

function VariantsBody({ projectId, chapterId, shots }: VariantsDialogProps) {
  const { message } = App.useApp();
  const inflight = useVariantStore((s) => s.inflight);
  const progress = useVariantStore((s) => s.progress);
  const finished = useVariantStore((s) => s.finished);

  const [rows, setRows] = useState<VariantFilmStatus[]>([]);
  const [loading, setLoading] = useState(true);
  const [listError, setListError] = useState<string | null>(null);
  const [files, setFiles] = useState<BgmFileOption[]>([]);
  const [subOptions, setSubOptions] = useState<FilmSubtitleOptions | null>(null);
  const [project, setProject] = useState<Project | null>(null);
  const [tab, setTab] = useState<TabKey>('queue');
  const [selected, setSelected] = useState<number[]>([]);
  const [compareIds, setCompareIds] = useState<number[]>([]);
  const [renaming, setRenaming] = useState<{ id: number; name: string } | null>(null);
  const [preview, setPreview] = useState<{ name: string; path: string } | null>(null);
  const [exporting, setExporting] = useState(false);
  const [form, setForm] = useState<VariantForm>(() => emptyForm());

  const lastRefresh = useRef(0);
  const refresh = useCallback(async () => {
    lastRefresh.current = Date.now();
    try {
      const list = await variantApi.listVariantFilms(chapterId);
      setRows(list);
      setListError(null);
      const ids = new Set(list.map((r) => r.variant.id));
      setSelected((s) => (s.every((id) => ids.has(id)) ? s : s.filter((id) => ids.has(id))));
      setCompareIds((s) => (s.every((id) => ids.has(id)) ? s : s.filter((id) => ids.has(id))));
    } catch (e) {
      setListError(errorText(e));
    }
  }, [chapterId]);

  const loadFiles = useCallback(() => variantApi.listProjectBgmFiles(projectId).then(setFiles, () => setFiles([])), [projectId]);

  useEffect(() => {
    void ensureListening();
    let gone = false;
    void Promise.all([
      refresh(),
      loadFiles(),
      mediaApi.getFilmSubtitleOptions(projectId).then(
        (o) => !gone && setSubOptions(o),
        () => {},
      ),
    ]).then(() => !gone && setLoading(false));
    projectApi.getProject(projectId).then(
      (p) => {
        if (gone) return;
        setProject(p);
        setForm((f) => (f.volumeMode === 'project' ? { ...f, volume: p.bgm_volume } : f));
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, [projectId, refresh, loadFiles]);

  // Every render that ended (here or in another window's view of this store) changes the list.
  const firstFinished = useRef(finished);
  useEffect(() => {
    if (finished !== firstFinished.current) void refresh();
  }, [finished, refresh]);

  const soon = useCallback(() => {
    if (Date.now() - lastRefresh.current >= 1000) void refresh();
  }, [refresh]);
  useEffect(() => {
    const onVisible = () => document.visibilityState === 'visible' && soon();
    window.addEventListener('focus', soon);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.removeEventListener('focus', soon);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [soon]);

  const busy = rows.some((r) => r.queue_state !== 'idle') || Object.keys(inflight).length > 0;
  useEffect(() => {
    if (!busy) return;
    const t = setInterval(() => void refresh(), 1500);
    return () => clearInterval(t);
  }, [busy, refresh]);

  const names = useMemo(() => musicNames(files), [files]);
  const styles = useMemo(() => subOptions?.styles ?? [], [subOptions]);
  const descCtx = useMemo(() => ({ shots, musicNames: names, styles }), [shots, names, styles]);
  const durations = useFilmDurations(rows.map((r) => r.latest_done?.result_path));
  const stateOf = (r: VariantFilmStatus) => displayedState(r, !!inflight[r.variant.id]);

  const staleRows = rows.filter((r) => stateOf(r) === 'stale');
  const idleRows = rows.filter((r) => stateOf(r) === 'idle' && asParams(r.variant.params));
  const withFilm = (ids: number[]) => rows.filter((r) => ids.includes(r.variant.id) && r.latest_done?.result_path);
  const selectedWithFilm = withFilm(selected);
  const runRows = (list: VariantFilmStatus[]) => void runInOrder(chapterId, list.map((r) => ({ id: r.variant.id, name: r.variant.name })));

  const cancel = async (id: number) => {
    try {
      await variantApi.cancelVariantFilm(id);
    } catch (e) {
      showError(e);
    }
    await refresh();
  };

  const remove = async (r: VariantFilmStatus) => {
    try {
      await variantApi.deleteFilmVariant(r.variant.id);
      message.success(`已删除变体「${r.variant.name}」`);
    } catch (e) {
      showError(e);
    }
    await refresh();
  };

  const pruneShots = async (r: VariantFilmStatus) => {
    const params = asParams(r.variant.params);
    if (!params) return;
    try {
      await variantApi.updateFilmVariant(r.variant.id, { params: withoutMissingShots(params, shots) });
      message.success('已移除失效镜头');
    } catch (e) {
      showError(e);
    }
    await refresh();
  };

  const copyParams = (r: VariantFilmStatus) => {
    const params = asParams(r.variant.params);
    if (!params) return;
    const { form: next, dropped } = formFromParams(params, shots, emptyForm(project?.bgm_volume ?? 0.3));
    setForm(next);
    setTab('create');
    if (dropped > 0) message.info(`已去掉 ${dropped} 个已删除的镜头`);
  };

  const saveName = async () => {
    if (!renaming) return;
    try {
      await variantApi.updateFilmVariant(renaming.id, { name: renaming.name });
      setRenaming(null);
    } catch (e) {
      showError(e);
    }
    await refresh();
  };

  const columns: ColumnsType<VariantFilmStatus> = [
    {
      title: '名称',
      width: 170,
      render: (_, r) => (
        <Space orientation="vertical" size={2}>
          <span data-testid="variant-name">{r.variant.name}</span>
          {asParams(r.variant.params) ? null : <Tag color="error">参数损坏（只能删除）</Tag>}
        </Space>
      ),
    },
    {
      title: '参数',
      // What the table keeps for the tags when the window is narrow; it scrolls across instead.
      minWidth: 190,
      render: (_, r) => {
        const params = asParams(r.variant.params);
        if (!params) return null;
        const missing = missingShots(params, shots);
        return (
          <div>
            {describe(params, r.variant.seed, descCtx)
              .slice(0, 5)
              .map((d) => (
                <Tooltip key={d.label} title={`${d.label} ${d.value}`}>
                  <Tag className="variant-param" style={{ marginInlineEnd: 4, marginBottom: 2, maxWidth: '100%', overflow: 'hidden', textOverflow: 'ellipsis' }}>{`${d.label} ${d.value}`}</Tag>
                </Tooltip>
              ))}
            {missing.length > 0 ? (
              <div>
                <Typography.Text type="warning">引用了 {missing.length} 个已删除的镜头</Typography.Text>{' '}
                <Typography.Link onClick={() => void pruneShots(r)}>移除失效镜头</Typography.Link>
              </div>
            ) : null}
          </div>
        );
      },
    },
    {
      title: '状态',
      width: 190,
      render: (_, r) => {
        const state = stateOf(r);
        const tag = <Tag color={STATE_TAGS[state].color} data-testid="variant-state">{STATE_TAGS[state].text}</Tag>;
        const stale = state === 'stale' ? staleTexts(r) : null;
        return (
          <div>
            {stale?.tooltip ? <Tooltip title={stale.tooltip}>{tag}</Tooltip> : tag}
            {stale?.short ? (
              <div className="variant-note" data-testid="variant-changes">
                <Typography.Text type="secondary">{stale.short}</Typography.Text>
              </div>
            ) : null}
            {state === 'failed' && r.latest?.error ? (
              <div className="variant-note">
                <Typography.Text type="danger">{r.latest.error}</Typography.Text>
              </div>
            ) : null}
            {(state === 'failed' || state === 'cancelled') && r.latest_done ? (
              <div className="variant-note">
                <Typography.Text type="secondary">上一版成片仍可用</Typography.Text>
              </div>
            ) : null}
            {(state === 'done' || state === 'stale') && r.latest_notice ? (
              <div className="variant-note">
                <Typography.Text type="warning">{r.latest_notice}</Typography.Text>
              </div>
            ) : null}
          </div>
        );
      },
    },
    {
      title: '进度',
      width: 90,
      render: (_, r) => {
        const p = progress[r.variant.id];
        return stateOf(r) === 'running' && p ? <span data-testid="variant-progress">{progressText(p)}</span> : null;
      },
    },
    {
      title: '时长',
      width: 64,
      render: (_, r) => {
        const d = r.latest_done?.result_path ? durations[r.latest_done.result_path] : undefined;
        return <span data-testid="variant-duration">{d !== undefined ? `${d.toFixed(1)}s` : '—'}</span>;
      },
    },
    { title: '生成时间', width: 132, render: (_, r) => r.latest_done?.updated_at ?? '—' },
    {
      title: '操作',
      width: 230,
      // In sight while a narrow dialog scrolls the table across.
      fixed: 'right',
      render: (_, r) => {
        const state = stateOf(r);
        const valid = !!asParams(r.variant.params);
        const active = state === 'running' || state === 'queued' || !!inflight[r.variant.id];
        const film = r.latest_done?.result_path;
        return (
          <Space size={0} wrap>
            {film ? (
              <Button type="link" size="small" onClick={() => setPreview({ name: r.variant.name, path: film })}>
                预览
              </Button>
            ) : null}
            {active ? (
              <Button type="link" size="small" danger onClick={() => void cancel(r.variant.id)}>
                取消
              </Button>
            ) : (
              <Button type="link" size="small" disabled={!valid} onClick={() => void run(r.variant.id, r.variant.name)}>
                {r.latest ? '重渲' : '生成'}
              </Button>
            )}
            <Button type="link" size="small" onClick={() => setRenaming({ id: r.variant.id, name: r.variant.name })}>
              改名
            </Button>
            {valid ? (
              <Button type="link" size="small" onClick={() => copyParams(r)}>
                复制参数新建
              </Button>
            ) : null}
            <Popconfirm
              title={`删除变体「${r.variant.name}」？`}
              description="已生成的成片文件保留，变体从列表里移除"
              okText="删除"
              cancelText="取消"
              okButtonProps={{ danger: true }}
              disabled={active}
              onConfirm={() => remove(r)}
            >
              <Button type="link" size="small" danger disabled={active} title={active ? '排队 / 渲染中，请先取消' : undefined}>
                删除
              </Button>
            </Popconfirm>
          </Space>
        );
      },
    },
  ];

  const queueTab = (
    <div>
      <Alert type="info" showIcon title={BANNER} style={{ marginBottom: 12 }} />
      {listError ? <Alert type="error" showIcon title={listError} style={{ marginBottom: 12 }} /> : null}
      <Space wrap style={{ marginBottom: 12, width: '100%' }}>
        <Button disabled={staleRows.length === 0} onClick={() => runRows(staleRows)}>
          重渲已过期（{staleRows.length}）
        </Button>
        <Button disabled={idleRows.length === 0} onClick={() => runRows(idleRows)}>
          生成未渲染（{idleRows.length}）
        </Button>
        {platform.hasFileDialogs() ? (
          <Button type="primary" disabled={selectedWithFilm.length === 0} onClick={() => setExporting(true)}>
            导出所选（{selectedWithFilm.length}）…
          </Button>
        ) : null}
        <Button
          title="勾选 2–4 个已有成片的变体"
          disabled={selectedWithFilm.length < 2 || selectedWithFilm.length > 4}
          onClick={() => {
            setCompareIds(selectedWithFilm.map((r) => r.variant.id));
            setTab('compare');
          }}
        >
          对比所选
        </Button>
        <span className="variant-selected">
          已选 {selected.length} / 共 {rows.length}
        </span>
      </Space>
      <Table
        rowKey={(r) => r.variant.id}
        size="small"
        loading={loading}
        dataSource={rows}
        columns={columns}
        pagination={false}
        scroll={{ x: QUEUE_MIN_WIDTH, y: 420 }}
        rowSelection={{ selectedRowKeys: selected, onChange: (keys) => setSelected(keys as number[]) }}
        locale={{ emptyText: '本章还没有变体，到「批量新建」里勾选维度生成' }}
        onRow={(r) => ({ 'data-variant-id': r.variant.id }) as React.HTMLAttributes<HTMLElement>}
      />
    </div>
  );

  return (
    <div onMouseEnter={soon} data-testid="variants-dialog">
      <Tabs
        activeKey={tab}
        onChange={(k) => setTab(k as TabKey)}
        items={[
          { key: 'queue', label: `变体队列（${rows.length}）`, children: queueTab },
          {
            key: 'create',
            label: '批量新建',
            children: (
              <CreateTab
                projectId={projectId}
                chapterId={chapterId}
                shots={shots}
                rows={rows}
                files={files}
                musicNames={names}
                subOptions={subOptions}
                project={project}
                form={form}
                onForm={setForm}
                reloadFiles={loadFiles}
                onCreated={async (created) => {
                  setForm(emptyForm(project?.bgm_volume ?? 0.3));
                  await refresh();
                  setTab('queue');
                  void runInOrder(chapterId, created);
                }}
              />
            ),
          },
          {
            key: 'compare',
            label: '对比',
            children: <CompareTab rows={rows} chosen={compareIds} onChosen={setCompareIds} describeCtx={descCtx} durations={durations} />,
          },
        ]}
      />
      <Modal
        title="改名"
        open={!!renaming}
        onCancel={() => setRenaming(null)}
        onOk={() => void saveName()}
        okText="保存"
        cancelText="取消"
        destroyOnHidden
        okButtonProps={{ disabled: !renaming?.name.trim() }}
      >
        <Input
          value={renaming?.name ?? ''}
          count={{ show: true, max: NAME_MAX, strategy: charCount, exceedFormatter: (v, { max }) => cutChars(v, max) }}
          autoFocus
          onChange={(e) => setRenaming((r) => (r ? { ...r, name: e.target.value } : r))}
          onPressEnter={() => void saveName()}
        />
      </Modal>
      <Modal title={preview?.name} open={!!preview} onCancel={() => setPreview(null)} footer={null} width={360} destroyOnHidden>
        {preview ? <PreviewPlayer path={preview.path} /> : null}
      </Modal>
      {exporting ? (
        <ExportDialog projectId={projectId} chapterId={chapterId} rows={selectedWithFilm} open={exporting} onClose={() => setExporting(false)} />
      ) : null}
    </div>
  );
}

function PreviewPlayer({ path }: { path: string }) {
  const src = useMediaSrc(path);
  return src ? <video src={src} controls autoPlay style={{ width: 300, aspectRatio: '9 / 16', background: '#000', display: 'block', margin: '0 auto' }} data-testid="variant-preview" /> : null;
}
