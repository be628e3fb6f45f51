import { SafetyCertificateOutlined } from '@ant-design/icons';
import { Button, Tooltip } from 'antd';
import { useEffect, useMemo, useRef } from 'react';
import { latestRequests } from '../../../hooks/useLatestRequest';
import { useRefreshOnFocus } from '../../../hooks/useRefreshOnFocus';
import type { ComplianceBadgeProps } from '../../../slots/workspace';
import { checkWorkSummary, loadComplianceInfo } from '../actions';
import { useComplianceStore } from '../store';
import { ComplianceDrawer } from './ComplianceDrawer';

/** The product bar's count of open hits; re-checks the whole work in the background. */
export function ComplianceBadge({ projectId, productId, openChapter }: ComplianceBadgeProps) {
  const summary = useComplianceStore((s) => s.summary);
  const version = useComplianceStore((s) => s.version);
  const open = useComplianceStore((s) => s.drawerOpen);
  const latest = useMemo(() => latestRequests(), []);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const check = useMemo(
    () => () => checkWorkSummary(latest, projectId),
    [latest, projectId],
  );
  const schedule = (ms: number) => {
    clearTimeout(timer.current);
    if (ms === 0) check();
    else timer.current = setTimeout(check, ms);
  };

  useEffect(loadComplianceInfo, []);

  // A new work starts clean; leaving drops what is still on its way.
  useEffect(() => {
    return () => {
      latest.drop();
      clearTimeout(timer.current);
      const s = useComplianceStore.getState();
      s.setSummary(null);
      s.setDrawerOpen(false);
    };
  }, [latest, projectId]);

  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => schedule(version === 0 ? 0 : 600), [version, check]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => schedule(0), [open]);
  useRefreshOnFocus(() => schedule(200));
  useEffect(() => () => clearTimeout(timer.current), []);

  let text: string;
  let high = false;
  let tip: string;
  if (summary === null) text = tip = '合规体检：检查中…';
  else if ('error' in summary) text = tip = '合规体检：暂时无法检查（点击查看）';
  else {
    text = `合规体检：${summary.total} 条未处理（辅助提示，不构成法律意见）`;
    high = summary.counts.high > 0;
    tip = summary.truncated
      ? `${text}。命中过多，列表的行徽标只按严重度排前的 ${summary.listed} 条统计：「≥N」是下限，「?」是没统计到的镜，点开可看本镜完整结果`
      : text;
  }
  return (
    <>
      <Tooltip title={tip}>
        <Button
          size="small"
          type="text"
          className="cp-badge"
          data-testid="compliance-badge"
          icon={<SafetyCertificateOutlined style={{ color: high ? 'var(--ant-color-error, #ff4d4f)' : 'var(--ant-color-warning, #faad14)' }} />}
          onClick={() => useComplianceStore.getState().setDrawerOpen(true)}
        >
          <span className="cp-badge-text">{text}</span>
        </Button>
      </Tooltip>
      <ComplianceDrawer
        open={open}
        onClose={() => useComplianceStore.getState().setDrawerOpen(false)}
        context={{ kind: 'project', projectId, productId }}
        openChapter={openChapter}
      />
    </>
  );
}
