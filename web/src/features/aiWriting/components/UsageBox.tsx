import { useEffect, useRef, useState } from 'react';
import { Tooltip } from 'antd';
import { ReloadOutlined } from '@ant-design/icons';
import { UsageNotes } from '../../../components/UsageNotes';
import { useLatestRequest } from '../../../hooks/useLatestRequest';
import { useRefreshOnFocus } from '../../../hooks/useRefreshOnFocus';
import { workUsage } from '../actions';
import { usageLine, type UsageTotal } from '../logic';
import { useCandidatesStore } from '../store';

/** Per-work AI usage of product works; only the newest answer is shown. */
export function UsageBox({ projectId }: { projectId: number }) {
  const [total, setTotal] = useState<UsageTotal | null>(null);
  const [failed, setFailed] = useState(false);
  const [loading, setLoading] = useState(false);
  const latest = useLatestRequest();
  const load = () => {
    setLoading(true);
    latest(
      workUsage(projectId),
      (s) => {
        setLoading(false);
        const t = s?.total;
        if (t) {
          setTotal(t);
          setFailed(false);
        } else setFailed(true);
      },
      () => {
        setLoading(false);
        setFailed(true);
      },
    );
  };
  const loadNow = useRef(load);
  loadNow.current = load;
  useRefreshOnFocus(load);
  const shown = useRef(projectId);
  useEffect(() => {
    if (shown.current === projectId) return;
    shown.current = projectId;
    setTotal(null);
    setFailed(false);
    loadNow.current();
  }, [projectId]);
  // Candidate runs are counted: read again once one ends.
  const candidates = useCandidatesStore((s) => s.status);
  useEffect(() => {
    if (candidates === 'finished' || candidates === 'error') loadNow.current();
  }, [candidates]);

  let text = '读取中…';
  if (total) text = usageLine(total);
  else if (failed) text = '暂时读取失败，点刷新重试';
  return (
    <div className="ai-usage" data-testid="ai-usage">
      <div className="ai-usage-head">
        <span>本作品 AI 用量（估算）</span>
        <Tooltip title="刷新">
          <ReloadOutlined spin={loading} aria-label="刷新" onClick={load} />
        </Tooltip>
        <UsageNotes />
      </div>
      <div className="ai-usage-line">{text}</div>
    </div>
  );
}
