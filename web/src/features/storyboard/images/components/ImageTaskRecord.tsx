// A shot's image tasks: the failure mark and a popover of the attempts.
import { useEffect, useState } from 'react';
import { Button, Popover, Space, Tag, Typography } from 'antd';
import { MEDIA_TASK_STATUS_COLORS, mediaTaskStatusLabel } from '../../shared/vocabulary';
import { shotImageTasks } from '../actions';

interface MediaTask {
  id: number;
  status: string;
  updated_at: string;
  error?: string | null;
}

export function ImageTaskRecord({ shotId, status, version }: { shotId: number; status: string; version?: number | string }) {
  const [tasks, setTasks] = useState<MediaTask[]>([]);
  useEffect(() => {
    let gone = false;
    void shotImageTasks(shotId).then((list) => !gone && setTasks(list));
    return () => {
      gone = true;
    };
  }, [shotId, status, version]);

  if (status !== 'failed' && tasks.length === 0) return null;
  const list = (
    <div style={{ maxWidth: 280, maxHeight: 240, overflowY: 'auto' }}>
      {tasks.map((t) => (
        <div key={t.id} style={{ marginBottom: 6 }}>
          <Space size={6}>
            <Tag color={MEDIA_TASK_STATUS_COLORS[t.status] ?? 'default'}>{mediaTaskStatusLabel(t.status)}</Tag>
            <Typography.Text type="secondary" style={{ fontSize: 12 }}>
              {t.updated_at}
            </Typography.Text>
          </Space>
          {t.status === 'failed' && t.error ? (
            <div style={{ color: 'var(--danger)', fontSize: 12, wordBreak: 'break-all' }}>{t.error}</div>
          ) : null}
        </div>
      ))}
    </div>
  );
  return (
    <Space size={4} className="sb-image-tasks">
      {status === 'failed' ? <Typography.Text style={{ color: 'var(--danger)', fontSize: 12 }}>出图失败，可重试</Typography.Text> : null}
      {tasks.length > 0 ? (
        <Popover title="出图任务记录" content={list} trigger="click">
          <Button type="link" size="small" style={{ padding: 0 }}>
            {tasks.length > 1 ? `记录 (${tasks.length})` : '记录'}
          </Button>
        </Popover>
      ) : null}
    </Space>
  );
}
