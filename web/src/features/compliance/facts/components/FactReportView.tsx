import { Alert } from 'antd';
import type { FactCheckReport } from '../../../../api/types';
import type { FindingPlace } from '../../actions';
import { FACT_STATUSES, FACT_STATUS_META, factItemKey, groupFactItems } from '../../logic';
import { FactItemCard, type ChapterPrefix } from './FactCards';

interface Props {
  report: FactCheckReport;
  stale: string | null;
  showFound: boolean;
  focused: string | null;
  prefix: ChapterPrefix;
  onLocate(key: string, place: FindingPlace): void;
}

/** The rules' report: what was read, the counts by verdict and the claims by category. */
export function FactReportView({ report, stale, showFound, focused, prefix, onLocate }: Props) {
  const groups = groupFactItems(report.items, showFound);
  const shownCount = groups.reduce((n, g) => n + g.items.length, 0);
  return (
    <>
      {stale ? <Alert type="info" showIcon title={stale} /> : null}
      <div className="cp-counts">
        <span>
          已检查 {report.scanned.chars} 字{report.scanned.shots > 0 ? `、${report.scanned.shots} 镜` : ''}
          {report.product ? `；比对商品「${report.product.name}」的 ${report.sources} 条资料` : ''}
        </span>
        {FACT_STATUSES.filter((s) => s === 'unsupported' || report.summary[s] > 0).map((s) => (
          <span key={s} className="cp-count">
            <i className="cp-dot" style={{ background: FACT_STATUS_META[s].color }} />
            {FACT_STATUS_META[s].label} {report.summary[s]}
          </span>
        ))}
      </div>
      {!report.product ? (
        <Alert
          type="info"
          showIcon
          title="作品没有绑定商品（或所绑商品已删除）：所有说法都标「无商品资料可比对」"
          description="绑定商品后再核对，才能逐条找资料里的对应。"
        />
      ) : null}
      {report.truncated ? (
        <Alert type="warning" showIcon title={`仅列出前 ${report.items.length} 条，共 ${report.total_items} 条；缩小到当前章 / 当前镜可看到其余的`} />
      ) : null}
      {report.items.length === 0 ? (
        <div className="cp-note">没有抽取到可核对的说法（数字、百分比、价格、外文品牌、检测 / 认证类说法），这不代表文案里没有需要核对的内容。</div>
      ) : shownCount === 0 ? (
        <div className="cp-note">抽取到的 {report.items.length} 条说法都在商品资料里写了同样的内容（已隐藏，打开「显示资料中有对应的」可查看）。</div>
      ) : null}
      {groups.map((g) => (
        <div key={g.category} data-fact-group={g.category}>
          <div className="cp-group">
            {g.label}（{g.items.length}）
          </div>
          {g.items.map((i) => {
            const key = factItemKey(i);
            return <FactItemCard key={key} item={i} cardKey={key} focused={focused === key} prefix={prefix} onLocate={() => onLocate(key, i)} />;
          })}
        </div>
      ))}
    </>
  );
}
