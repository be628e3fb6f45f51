import { Tooltip } from 'antd';
import { focusShot } from '../actions';
import { SEVERITY_META, shotBadge } from '../logic';
import { shotSummary, useComplianceStore } from '../store';

/** "镜 N" with the shot's open compliance hits at its upper right. */
export function ShotNoBadge({ shotId, shotNo }: { shotId: number; shotNo: number | string }) {
  const summary = useComplianceStore((s) => shotSummary(s.summary));
  const badge = shotBadge(summary, shotId);
  const label = <span className="cp-shot-no">镜 {shotNo}</span>;
  if (!badge) return label;
  const color = badge.severity ? SEVERITY_META[badge.severity].color : 'var(--ant-color-text-quaternary, #bfbfbf)';
  return (
    <Tooltip title={badge.tooltip}>
      <span
        className="cp-shot-no cp-shot-no-marked"
        role="button"
        tabIndex={0}
        data-compliance-shot={shotId}
        onClick={(e) => {
          e.stopPropagation();
          focusShot(shotId);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            focusShot(shotId);
          }
        }}
      >
        镜 {shotNo}
        <span className="cp-shot-badge" style={{ background: color }}>
          {badge.text}
        </span>
      </span>
    </Tooltip>
  );
}
