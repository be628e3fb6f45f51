// "任务中心": every media and film task of the chapter, newest first, with a
// retry for the failed ones.
import { useCallback, useEffect, useReducer, useRef } from 'react';
import { Button, Drawer, Table, Tag, Tooltip } from 'antd';
import { LoadingOutlined, UnorderedListOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import type { StoryboardShot } from '../../../../api/types';
import { MEDIA_TASK_STATUS_COLORS } from '../../shared/vocabulary';
import { retryTask, taskRows } from '../actions';
import { centreReducer, initialCentre, ROW_TYPES, type Layout, type RowKind, type TaskRow } from '../logic';

export interface TaskCentreProps {
  layout: Layout;
  projectId: number;
  chapterId: number;
  shots: readonly StoryboardShot[];
  /** After a retry: which kind of task ran again. */
  onRetried(kind: RowKind): void;
}

export function TaskCentre({ layout, projectId, chapterId, shots, onRetried }: TaskCentreProps) {
  const navigate = useNavigate();
  const [{ open, rows, loading, retrying }, dispatch] = useReducer(centreReducer, undefined, initialCentre);
  const shotsRef = useRef(shots);
  shotsRef.current = shots;
  const seq = useRef(0);
  // 停止 of the retry that waits on a service, while it waits.
  const stop = useRef<(() => void) | null>(null);

  const load = useCallback(async () => {
    const n = ++seq.current;
    dispatch({ type: 'set', fields: { loading: true } });
    const next = await taskRows(chapterId, shotsRef.current, layout);
    if (n === seq.current) dispatch({ type: 'loaded', rows: next });
  }, [chapterId, layout]);

  useEffect(() => {
    if (open) void load();
  }, [open, load]);

  const retry = async (row: TaskRow) => {
    if (retrying) return;
    dispatch({ type: 'set', fields: { retrying: row.key } });
    const ran = await retryTask(row, projectId, chapterId, navigate, (f) => (stop.current = f));
    stop.current = null;
    dispatch({ type: 'set', fields: { retrying: null } });
    if (!ran) return;
    onRetried(row.kind);
    void load();
  };

  const columns = [
    {
      title: '类型',
      key: 'type',
      width: 70,
      render: (_: unknown, r: TaskRow) => <Tag color={ROW_TYPES[r.kind].color}>{r.type}</Tag>,
    },
    { title: '归属', dataIndex: 'owner', key: 'owner', width: 80 },
    {
      title: '状态',
      key: 'status',
      width: 90,
      render: (_: unknown, r: TaskRow) => {
        const tag = <Tag color={MEDIA_TASK_STATUS_COLORS[r.status] ?? 'default'}>{r.statusLabel}</Tag>;
        return r.status === 'failed' && r.error ? (
          <Tooltip title={r.error} styles={{ root: { maxWidth: 360 } }}>
            {tag}
          </Tooltip>
        ) : (
          tag
        );
      },
    },
    { title: '更新时间', dataIndex: 'updatedAt', key: 'updatedAt' },
    {
      title: '操作',
      key: 'op',
      width: 70,
      render: (_: unknown, r: TaskRow) =>
        r.status !== 'failed' ? null : retrying === r.key && (r.kind === 'image' || r.kind === 'tts') ? (
          // A picture or a dubbing waits on its service: 停止 stands in for the running 重试.
          <Button type="link" size="small" danger icon={<LoadingOutlined />} onClick={() => stop.current?.()}>
            停止
          </Button>
        ) : (
          <Button type="link" size="small" loading={retrying === r.key} disabled={retrying !== null && retrying !== r.key} onClick={() => void retry(r)}>
            重试
          </Button>
        ),
    },
  ];

  return (
    <>
      <Button size="small" icon={<UnorderedListOutlined />} disabled={shots.length === 0} onClick={() => dispatch({ type: 'set', fields: { open: true } })} data-testid="task-centre">
        任务中心
      </Button>
      <Drawer
        open={open}
        title="任务中心 · 本章"
        placement="right"
        size={520}
        onClose={() => dispatch({ type: 'set', fields: { open: false } })}
        extra={
          <Button size="small" onClick={() => void load()} loading={loading}>
            刷新
          </Button>
        }
      >
        <Table<TaskRow>
          size="small"
          rowKey="key"
          columns={columns}
          dataSource={rows}
          loading={loading}
          pagination={false}
          locale={{ emptyText: layout === 'list' ? '本章暂无出图/视频/配音/成片任务' : <span /> }}
          data-testid="task-centre-table"
        />
      </Drawer>
    </>
  );
}
