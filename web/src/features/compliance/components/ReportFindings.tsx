import { Button, Tag } from 'antd';
import type { ReactNode } from 'react';
import type { ComplianceFinding, ComplianceInfo, ComplianceMissing } from '../../../api/types';
import { SEVERITIES, SEVERITY_META } from '../logic';
import { findingKey, missingKey, reasonText } from '../reportKeys';
import { IgnoredCard, MissingCard } from './FindingCards';

interface Props {
  open: ComplianceFinding[];
  openMissing: ComplianceMissing[];
  /** The ignored ones shown (none while they are hidden). */
  ignored: ComplianceFinding[];
  ignoredMissing: ComplianceMissing[];
  work: boolean;
  wholeWork: boolean;
  cut: boolean;
  info: ComplianceInfo | null;
  expanded: ReadonlySet<string>;
  card(f: ComplianceFinding): ReactNode;
  countOf(f: ComplianceFinding): number;
  onIgnoreMissing(m: ComplianceMissing): void;
  onToggle(key: string): void;
  onUndo(id: number): void;
}

/** A report's findings: the missing sentences, the hits by severity and the ignored ones. */
export function ReportFindings({ open, openMissing, ignored, ignoredMissing, work, wholeWork, cut, info, expanded, card, countOf, onIgnoreMissing, onToggle, onUndo }: Props) {
  const ignoredTotal = ignored.length + ignoredMissing.length;
  return (
    <>
      {openMissing.length > 0 ? (
        <>
          <div className="cp-group">疑似缺少（{openMissing.length}）</div>
          {openMissing.map((m) => (
            <MissingCard
              key={missingKey(m)}
              missing={m}
              work={work}
              expanded={expanded.has(missingKey(m))}
              onIgnore={() => onIgnoreMissing(m)}
              onToggle={() => onToggle(missingKey(m))}
            />
          ))}
        </>
      ) : null}
      {work && !wholeWork ? (
        <div className="cp-note">
          「疑似缺少」类提示只在「整部作品」范围评估：只检一章 / 一镜时，缺某句话不代表整部作品缺。
        </div>
      ) : null}
      {SEVERITIES.map((s) => {
        const group = open.filter((f) => f.severity === s);
        if (group.length === 0) return null;
        return (
          <div key={s} data-severity-group={s}>
            <div className="cp-group">
              <i className="cp-dot" style={{ background: SEVERITY_META[s].color }} />
              {SEVERITY_META[s].label}（{group.length}
              {cut ? '，仅显示部分' : ''}）
            </div>
            {group.map(card)}
          </div>
        );
      })}
      {ignoredTotal > 0 ? (
        <>
          <div className="cp-group">已忽略（{ignoredTotal}）</div>
          {ignored.map((f) => (
            <IgnoredCard key={findingKey(f)} finding={f} count={countOf(f)} work={work} info={info} onUndo={() => onUndo(f.ignored!.id)} />
          ))}
          {ignoredMissing.map((m) => (
            <div key={missingKey(m)} className="cp-ignored-line">
              <Tag>已忽略</Tag>
              疑似缺少：{m.required_text}；理由：{reasonText(info, m.ignored!.reason_code)}
              {m.ignored!.reason_text ? `；${m.ignored!.reason_text}` : ''}
              <Button size="small" type="link" onClick={() => onUndo(m.ignored!.id)}>
                撤销忽略
              </Button>
            </div>
          ))}
        </>
      ) : null}
    </>
  );
}
