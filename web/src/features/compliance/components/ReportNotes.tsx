// What a report says around its findings: the counts, how it was checked,
// what it left out, and what it checks at all.
import { Alert } from 'antd';
import type { ComplianceReport } from '../../../api/types';
import { SEVERITIES, SEVERITY_META } from '../logic';

export function ReportCounts({ report, scopeLabel }: { report: ComplianceReport; scopeLabel: string }) {
  return (
    <div className="cp-counts">
      <span>
        {scopeLabel}：已检查 {report.scanned.chars} 字{report.scanned.shots > 0 ? `、${report.scanned.shots} 镜` : ''}
      </span>
      {SEVERITIES.map((s) => (
        <span key={s} className="cp-count">
          <i className="cp-dot" style={{ background: SEVERITY_META[s].color }} />
          {SEVERITY_META[s].label} {report.summary[s]}
        </span>
      ))}
      <span>共 {report.summary.high + report.summary.medium + report.summary.hint} 条未处理</span>
    </div>
  );
}

/** The notices before the findings: the strict reading, a broken custom lexicon, a cut list. */
export function ReportAlerts({ report, work, wholeWork }: { report: ComplianceReport; work: boolean; wholeWork: boolean }) {
  return (
    <>
      {report.lexicon.strict_context ? (
        <Alert
          type="info"
          showIcon
          title="本次按严格口径体检：部分功效类词条提为「高」，并额外检查 7 个疗效 / 安全性断言类词"
          description="商品风险等级为「严格」，或品类含医疗 / 药品 / 保健食品等词时启用。具体是：法条原词「治愈率」「有效率」的严重度提为「高」；另外启用 7 个只在严格语境检查的归纳近似词——治愈、治疗、疗效、根治、预防疾病、药到病除、无副作用（严重度为「高」）。其它词条的严重度不变，包括同属功效类的「特效」「万能」「百分百」「100%」。"
        />
      ) : null}
      {report.lexicon.custom_warning ? (
        <Alert type="warning" showIcon title={`自定义词库读取出错，本次只用了内置词库：${report.lexicon.custom_warning}`} />
      ) : null}
      {report.truncated ? (
        <Alert
          type="warning"
          showIcon
          title={`仅显示前 ${report.findings.length} 条，共 ${report.total_findings} 条`}
          description={
            <>
              已按严重度从高到低截取。上面的汇总数字是全量统计；处理掉一部分（或缩小到当前章 / 当前镜）后重新体检，可以看到其余的。
              {work && wholeWork
                ? `列表视图的行徽标此时也只按这 ${report.findings.length} 条统计：「≥N」是下限，「?」表示这一镜没有统计到（可能为 0），点它可以看本镜的完整体检。`
                : null}
            </>
          }
        />
      ) : null}
    </>
  );
}

/** The notes after the findings. */
export function ReportTail({ report, work, showIgnored }: { report: ComplianceReport; work: boolean; showIgnored: boolean }) {
  return (
    <>
      {work && !showIgnored && report.ignored_count > 0 ? (
        <div className="cp-note">另有 {report.ignored_count} 处命中已被你忽略（打开「显示已忽略」可查看或撤销）。</div>
      ) : null}
      {report.suppressed_count > 0 ? (
        <div className="cp-note">
          另有 {report.suppressed_count}{' '}
          处已按边界规则自动跳过（如「第一步」这类序数 / 时序用法、「治愈系」这类题材 / 风格用法、「特效镜头」这类视频制作用语、「电影特效太震撼」「加个特效。」这类前面是制作语境词、后面只跟句末 / 标点 / 中性用语的写法、「1100%」这类前面紧挨数字的写法）。
        </div>
      ) : null}
      {!work ? (
        <>
          <div className="cp-note">忽略记录按作品保存：要忽略某个词，请在带货作品的体检抽屉里处理。</div>
          <div className="cp-note">体检的是已保存的商品卡内容；表单里还没保存的修改不在内。</div>
        </>
      ) : null}
      <div className="cp-note">
        {work
          ? '检查范围：作品标题 / 简介、章节正文、各镜口播 / 对白（文字卡镜含画面动作）、所绑商品的商品卡文案。'
          : '检查范围：商品名称、品牌、价格文案、商品参数、标题候选、话题标签和全部卖点。'}
        不检查画面里的字、配音音频内容和语义层面的夸大。
      </div>
    </>
  );
}
