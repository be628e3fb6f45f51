// "变体队列": the batch buttons over the table of variants with their
// parameters, states, progress, lengths and row operations.
import { Alert, Button, Popconfirm, Space, Table, Tag, Tooltip, Typography } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { platform } from '../../../../api/platform';
import type { StoryboardShot, VariantFilmStatus } from '../../../../api/types';
import { run, useVariantStore } from '../../store';
import { asParams, describe, missingShots, progressText, STATE_TAGS, staleTexts, type DescribeContext, type DisplayState } from '../logic';
import type { VariantsDialogModel } from './useVariantsDialog';

const BANNER =
  '变体在单独的队列里逐个渲染（同一时刻只渲一个，按点击先后排队，批量发起的按列表顺序）；「生成本章成片」不进这个队列，可以同时进行。关闭窗口、切换页面或刷新都不影响渲染；应用退出时还没渲完的会标为失败，重新生成即可。';

// The queue's columns side by side with the tags readable; a narrower dialog scrolls the table across.
const QUEUE_MIN_WIDTH = 1100;

function Params({ r, shots, descCtx, onPrune }: { r: VariantFilmStatus; shots: readonly StoryboardShot[]; descCtx: DescribeContext; onPrune(): void }) {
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
          <Typography.Text type="warning">引用了 {missing.length} 个已删除的镜头</Typography.Text> <Typography.Link onClick={onPrune}>移除失效镜头</Typography.Link>
        </div>
      ) : null}
    </div>
  );
}

const note = (type: 'secondary' | 'danger' | 'warning', text: string) => (
  <div className="variant-note">
    <Typography.Text type={type}>{text}</Typography.Text>
  </div>
);

function State({ r, state }: { r: VariantFilmStatus; state: DisplayState }) {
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
      {state === 'failed' && r.latest?.error ? note('danger', r.latest.error) : null}
      {(state === 'failed' || state === 'cancelled') && r.latest_done ? note('secondary', '上一版成片仍可用') : null}
      {(state === 'done' || state === 'stale') && r.latest_notice ? note('warning', r.latest_notice) : null}
    </div>
  );
}

function RowActions({ r, state, m }: { r: VariantFilmStatus; state: DisplayState; m: VariantsDialogModel }) {
  const valid = !!asParams(r.variant.params);
  const active = state === 'running' || state === 'queued' || !!m.inflight[r.variant.id];
  const film = r.latest_done?.result_path;
  const link = (label: string, onClick: () => void, extra: { danger?: boolean; disabled?: boolean } = {}) => (
    <Button type="link" size="small" {...extra} onClick={onClick}>
      {label}
    </Button>
  );
  return (
    <Space size={0} wrap>
      {film ? link('预览', () => m.dispatch({ type: 'set', fields: { preview: { name: r.variant.name, path: film } } })) : null}
      {active ? link('取消', () => m.ops.cancel(r.variant.id), { danger: true }) : link(r.latest ? '重渲' : '生成', () => void run(r.variant.id, r.variant.name), { disabled: !valid })}
      {link('改名', () => m.dispatch({ type: 'set', fields: { renaming: { id: r.variant.id, name: r.variant.name } } }))}
      {valid ? link('复制参数新建', () => m.ops.copyParams(r)) : null}
      <Popconfirm
        title={`删除变体「${r.variant.name}」？`}
        description="已生成的成片文件保留，变体从列表里移除"
        okText="删除"
        cancelText="取消"
        okButtonProps={{ danger: true }}
        disabled={active}
        onConfirm={() => m.ops.remove(r)}
      >
        <Button type="link" size="small" danger disabled={active} title={active ? '排队 / 渲染中，请先取消' : undefined}>
          删除
        </Button>
      </Popconfirm>
    </Space>
  );
}

export interface QueueTabProps {
  m: VariantsDialogModel;
  shots: readonly StoryboardShot[];
  descCtx: DescribeContext;
  durations: Record<string, number>;
}

export function QueueTab({ m, shots, descCtx, durations }: QueueTabProps) {
  const progress = useVariantStore((st) => st.progress);
  const { s, dispatch, stateOf } = m;
  const staleRows = s.rows.filter((r) => stateOf(r) === 'stale');
  const idleRows = s.rows.filter((r) => stateOf(r) === 'idle' && asParams(r.variant.params));
  const withFilm = s.rows.filter((r) => s.selected.includes(r.variant.id) && r.latest_done?.result_path);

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
    // What the table keeps for the tags when the window is narrow; it scrolls across instead.
    { title: '参数', minWidth: 190, render: (_, r) => <Params r={r} shots={shots} descCtx={descCtx} onPrune={() => m.ops.pruneShots(r)} /> },
    { title: '状态', width: 190, render: (_, r) => <State r={r} state={stateOf(r)} /> },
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
    // In sight while a narrow dialog scrolls the table across.
    { title: '操作', width: 230, fixed: 'right', render: (_, r) => <RowActions r={r} state={stateOf(r)} m={m} /> },
  ];

  return (
    <div>
      <Alert type="info" showIcon title={BANNER} style={{ marginBottom: 12 }} />
      {s.listError ? <Alert type="error" showIcon title={s.listError} style={{ marginBottom: 12 }} /> : null}
      <Space wrap style={{ marginBottom: 12, width: '100%' }}>
        <Button disabled={staleRows.length === 0} onClick={() => m.ops.runRows(staleRows)}>
          重渲已过期（{staleRows.length}）
        </Button>
        <Button disabled={idleRows.length === 0} onClick={() => m.ops.runRows(idleRows)}>
          生成未渲染（{idleRows.length}）
        </Button>
        {platform.hasFileDialogs() ? (
          <Button type="primary" disabled={withFilm.length === 0} onClick={() => dispatch({ type: 'set', fields: { exporting: true } })}>
            导出所选（{withFilm.length}）…
          </Button>
        ) : null}
        <Button
          title="勾选 2–4 个已有成片的变体"
          disabled={withFilm.length < 2 || withFilm.length > 4}
          onClick={() => dispatch({ type: 'compare', ids: withFilm.map((r) => r.variant.id) })}
        >
          对比所选
        </Button>
        <span className="variant-selected">
          已选 {s.selected.length} / 共 {s.rows.length}
        </span>
      </Space>
      <Table
        rowKey={(r) => r.variant.id}
        size="small"
        loading={s.loading}
        dataSource={s.rows}
        columns={columns}
        pagination={false}
        scroll={{ x: QUEUE_MIN_WIDTH, y: 420 }}
        rowSelection={{ selectedRowKeys: s.selected, onChange: (keys) => dispatch({ type: 'set', fields: { selected: keys as number[] } }) }}
        locale={{ emptyText: '本章还没有变体，到「批量新建」里勾选维度生成' }}
        onRow={(r) => ({ 'data-variant-id': r.variant.id }) as React.HTMLAttributes<HTMLElement>}
      />
    </div>
  );
}
