import { useCallback, useState } from 'react';
import { Alert, Button, Table } from 'antd';
import { ReloadOutlined } from '@ant-design/icons';
import { errorText } from '../../../api/errors';
import { useRefreshOnFocus } from '../../../hooks/useRefreshOnFocus';
import { USAGE_NOTES } from '../../../components/UsageNotes';
import { costText } from '../../../lib/format';
import { thousands, usageCost, usageName, type UsageBucket, type UsageSummary } from '../logic';
import { usageSummary } from '../actions';
import { useLatestRequest } from '../../../hooks/useLatestRequest';

function BucketTable({ title, rows, group }: { title: string; rows: UsageBucket[]; group: 'provider' | 'project' }) {
  return (
    <div className="usage-table">
      <h4>{title}</h4>
      <Table<UsageBucket>
        size="small"
        pagination={false}
        rowKey={(b) => String(b.id)}
        dataSource={rows}
        locale={{ emptyText: '还没有记账记录' }}
        columns={[
          { title: '名称', key: 'name', render: (_, b) => usageName(b, group) },
          { title: '请求数', dataIndex: 'requests', align: 'right' },
          { title: '失败', dataIndex: 'failed_requests', align: 'right' },
          { title: '估算 token', key: 'units', align: 'right', render: (_, b) => thousands(b.units) },
          { title: '估算费用', key: 'cost', align: 'right', render: (_, b) => usageCost(b) },
        ]}
      />
    </div>
  );
}

/** Requests and estimated cost of the counted AI calls. */
export function UsageSection() {
  const [summary, setSummary] = useState<UsageSummary | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useLatestRequest();

  const load = useCallback(() => {
    setLoading(true);
    latest(
      usageSummary(),
      (s) => {
        setSummary(s);
        setError(null);
        setLoading(false);
      },
      (e) => {
        setError(errorText(e));
        setLoading(false);
      },
    );
  }, [latest]);
  useRefreshOnFocus(load);

  const total = summary?.total;

  return (
    <div className="usage">
      <div className="usage-head">
        <p>
          带货专项新增 AI 调用的请求数与估算费用。数字都是<b>估算</b>，不是供应商账单。
        </p>
        <Button size="small" icon={<ReloadOutlined spin={loading} />} onClick={load}>
          刷新
        </Button>
      </div>
      {error && <Alert type="error" showIcon title="用量读取失败" description={error} />}
      {total && (
        <>
          <div className="usage-figures">
            <div className="surface usage-figure">
              <div className="usage-figure-label">请求数</div>
              <div className="usage-figure-value">{total.requests}</div>
            </div>
            <div className="surface usage-figure">
              <div className="usage-figure-label">失败请求数</div>
              <div className="usage-figure-value">{total.failed_requests}</div>
            </div>
            <div className="surface usage-figure">
              <div className="usage-figure-label">估算 token</div>
              <div className="usage-figure-value">{thousands(total.units)}</div>
            </div>
            <div className="surface usage-figure">
              <div className="usage-figure-label">估算费用</div>
              <div className="usage-figure-value">{costText(total.est_cost)}</div>
            </div>
          </div>
          {total.unpriced_requests > 0 && (
            <p className="note">
              其中 {total.unpriced_requests} 个请求记账时没有单价，只计数、不计费（在上方聊天供应商卡片里填单价，只影响之后的记账）。
            </p>
          )}
          <BucketTable title="按供应商" rows={summary.by_provider ?? []} group="provider" />
          <BucketTable title="按作品" rows={summary.by_project ?? []} group="project" />
        </>
      )}
      <div className="usage-notes">
        <div className="usage-notes-title">口径说明</div>
        <ol>
          {USAGE_NOTES.map((n) => (
            <li key={n}>{n}</li>
          ))}
        </ol>
      </div>
    </div>
  );
}
