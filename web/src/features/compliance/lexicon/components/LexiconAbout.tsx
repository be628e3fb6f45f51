import { Alert, Collapse } from 'antd';
import { openUrl } from '../../../../api/platform';
import type { ComplianceBoundaryInfo, ComplianceInfo } from '../../../../api/types';
import { ruleList, ruleWording } from '../../logic';

function dash(v: string | number | undefined | null): string {
  return v === undefined || v === null || v === '' ? '—' : String(v);
}

function RuleBody({ r }: { r: ComplianceBoundaryInfo }) {
  const lines: string[] = [];
  if (!r.covered_by_term) {
    if (r.next_any.length > 0) lines.push(`后接这些时不提示（共 ${r.next_any.length} 种）：${r.next_any.join(' / ')}`);
    if (r.prev_any.length > 0) lines.push(`前面紧挨这些时不提示（共 ${r.prev_any.length} 种）：${r.prev_any.join(' / ')}`);
  }
  const only = r.prev_only_if_next_any ?? [];
  if (only.length > 0)
    lines.push(`但只在后面是句末，或紧跟这些时才不提示（共 ${only.length} 种），其它一律照常提示：${ruleList(only, true)}`);
  const onlyExcept = r.prev_only_except_next_any ?? [];
  if (onlyExcept.length > 0) lines.push(`但后面是这些时不算放行、照常提示：${ruleList(onlyExcept, true)}`);
  const except = r.except_next_any ?? [];
  if (except.length > 0) lines.push(`例外，后接这些时照常提示（共 ${except.length} 种）：${except.join(' / ')}`);
  if (r.basis) lines.push(`依据：${r.basis}`);
  if (r.note) lines.push(r.note);
  return (
    <div className="cp-rule">
      {lines.map((l, i) => (
        <div key={i}>{l}</div>
      ))}
    </div>
  );
}

/** Where the built-in lexicon comes from, and its boundary rules. */
export function LexiconAbout({ info }: { info: ComplianceInfo | null }) {
  const lex = info?.lexicon;
  return (
    <>
      <h4>内置词库与依据来源</h4>
      {info && lex ? (
        <div className="cp-lex-section">
          <p>
            词库版本 v{lex.version}；内置 {lex.builtin_entries} 条词 + {info.rule_count} 条「必须包含」规则。
            内置词条分两类：一类是法条 / 执法指南原文里直接出现的用语，标「法条原词」，逐条标注依据条款；
            另一类是项目维护者按法条列举的情形归纳的近似词，标「类别词（归纳）」，不是官方列举，同样写明所依据的条款。
            其中疗效 / 安全性断言类的近似词（如「治愈」「治疗」「无副作用」）只在严格语境下检查：商品开启了严格模式，
            或品类属于医疗、医疗美容（医美）、药品、医疗器械、保健食品、特殊医学用途配方食品。不内置第三方整理的违禁词大全。
          </p>
          <p>
            《中华人民共和国广告法》版本：{dash(lex.statute_revision)}；核对日期：{dash(lex.statute_verified_on)}。
          </p>
          <p>
            《广告绝对化用语执法指南》版本：{dash(info.guide_revision)}；核对日期：{dash(info.guide_verified_on)}。
          </p>
          <p>
            《广告法》来源：
            <a className="cp-link" onClick={() => openUrl(info.statute_source_url)}>
              {info.statute_source_url}
            </a>
          </p>
          <p>
            《广告绝对化用语执法指南》来源：
            <a className="cp-link" onClick={() => openUrl(info.guide_source_url)}>
              {info.guide_source_url}
            </a>
          </p>
          <p className="cp-muted">
            法规会修订，词库不会自动更新；以上日期是应用内词库对照法条原文的时间，不代表此后的法规状态。
          </p>
        </div>
      ) : (
        <Alert type="warning" showIcon title="词库说明暂时读取失败，请关闭后重新打开体检抽屉" />
      )}

      <h4>边界排除规则</h4>
      <p className="cp-muted">
        匹配时有一组边界规则（对内置词和自定义词都生效）：「第一步」「最近」这类序数 / 时序用法、「第一手资料」这类「一手」说法、
        「治愈系」这类题材 / 风格用法、「特效镜头」这类视频制作用语、「电影特效太震撼」「加个特效。」这类前面是制作语境词、
        后面只跟句末 / 标点 / 少数中性用语的写法、「1100%」这类前面紧挨数字的写法，不当作命中；
        归纳词正好落在法条原词里时（如「治愈」在「治愈率」里），只按法条原词提示一次，不重复提示。
        它们是项目维护者归纳的启发式规则，不是官方列举；「第一名」「销量第一」之类排名说法、「特效药」「电影特效祛痘」「到店做个特效调理」之类功效 / 服务说法、「100%以上」都不在排除之列。
        体检结果里“已按边界规则自动跳过”的处数只算不当作命中的那些；去重的那一处已由法条原词提示，不计入。
      </p>
      {info && info.boundary_rules.length > 0 ? (
        <Collapse size="small" items={info.boundary_rules.map((r) => ({ key: r.id, label: ruleWording(r), children: <RuleBody r={r} /> }))} />
      ) : (
        <p className="cp-muted">（没有读到规则）</p>
      )}

    </>
  );
}
