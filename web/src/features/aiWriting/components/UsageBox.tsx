import { useEffect, useReducer, useRef } from 'react';
import { Tooltip } from 'antd';
import { ReloadOutlined } from '@ant-design/icons';
import { UsageNotes } from '../../../components/UsageNotes';
import { useLatestRequest } from '../../../hooks/useLatestRequest';
import { useRefreshOnFocus } from '../../../hooks/useRefreshOnFocus';
import { workUsage } from '../actions';
import { usageLine, usageReducer } from '../logic';
import { useCandidatesStore } from '../store';

/** Per-work AI usage of product works; only the newest answer is shown. */
export function UsageBox({ projectId }: { projectId: number }) {
  const [usage, dispatch] = useReducer(usageReducer, { total: null, failed: false, loading: false });
  const { total, failed, loading } = usage;
  const latest = useLatestRequest();
  const load = () => {
    dispatch({ type: 'set', fields: { loading: true } });
    latest(
      workUsage(projectId),
      (s) => dispatch({ type: 'answered', total: s?.total ?? null }),
      () => dispatch({ type: 'answered', total: null }),
    );
  };
  const loadNow = useRef(load);
  loadNow.current = load;
  useRefreshOnFocus(load);
  const shown = useRef(projectId);
  useEffect(() => {
    if (shown.current === projectId) return;
    shown.current = projectId;
    dispatch({ type: 'reset' });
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
