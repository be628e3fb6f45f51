// The cards of a report: an open finding, a missing sentence, an ignored finding.
import { Button, Tag, Tooltip } from 'antd';
import type { ComplianceFinding, ComplianceInfo, ComplianceMissing } from '../../../api/types';
import { feedback } from '../../../lib/feedback';
import type { FindingNavigation } from '../actions';
import { FIELD_LABELS, ORIGIN_META, SEVERITY_META, isFillableShotField } from '../logic';
import { findingKey, missingKey, reasonText } from '../reportKeys';
import type { PanelContext } from './DrawerScope';
import { RewriteBlock } from './RewriteBlock';

export async function copy(text: string, done = '已复制') {
  try {
    await navigator.clipboard.writeText(text);
    feedback().message.success(done);
  } catch {
    feedback().message.error('复制失败，请手动选中复制');
  }
}

function Basis({ basis, note, exception }: { basis: string; note?: string | null; exception?: boolean }) {
  return (
    <div className="cp-basis">
      <div>{basis}</div>
      {note ? <div>{note}</div> : null}
      {exception ? <div>这类用语在执法指南第五、六条列举的情形下可能不适用；认为属于例外时可以「忽略」并选择理由。</div> : null}
    </div>
  );
}

export interface FindingCardProps {
  finding: ComplianceFinding;
  /** Findings of the same word in the same field. */
  count: number;
  cut: boolean;
  focused: boolean;
  expanded: boolean;
  context: PanelContext;
  chatReady: boolean;
  nav: FindingNavigation;
  onLocate(): void;
  onIgnore(): void;
  onToggle(): void;
  onChip(text: string): void;
}

export function FindingCard({ finding: f, count: n, cut, focused, expanded, context, chatReady, nav, onLocate, onIgnore, onToggle, onChip }: FindingCardProps) {
  const work = context.kind === 'project';
  const meta = SEVERITY_META[f.severity];
  const fillable = work && f.target_kind === 'shot' && isFillableShotField(f.field);
  const rewritable = work && ((f.target_kind === 'chapter' && f.field === 'content') || fillable);
  return (
    <div
      data-card-key={findingKey(f)}
      className={`cp-card${focused ? ' cp-card-focused' : ''}`}
      style={{ borderLeftColor: meta.color }}
      onClick={onLocate}
    >
      <div className="cp-card-head">
        <span className="cp-sev" style={{ color: meta.color, borderColor: meta.color }}>
          {meta.label}
        </span>
        <b>{f.term}</b>
        <Tooltip title={ORIGIN_META[f.origin]?.hint}>
          <Tag>{ORIGIN_META[f.origin]?.label ?? f.origin}</Tag>
        </Tooltip>
        {n > 1 ? <span className="cp-muted">该字段内 {cut ? '至少 ' : ''}{n} 处</span> : null}
        <span className="cp-card-tools">
          <Button size="small" type="link" onClick={(e) => (e.stopPropagation(), onLocate())}>
            定位
          </Button>
          {work ? (
            <Button size="small" type="link" onClick={(e) => (e.stopPropagation(), onIgnore())}>
              忽略
            </Button>
          ) : null}
        </span>
      </div>
      <div className="cp-muted">{f.label}</div>
      <div className="cp-context">
        {f.before}
        <mark style={{ background: `color-mix(in srgb, ${meta.color} 28%, transparent)` }}>{f.matched}</mark>
        {f.after}
      </div>
      <Button size="small" type="link" className="cp-basis-toggle" onClick={(e) => (e.stopPropagation(), onToggle())}>
        依据
      </Button>
      {expanded ? <Basis basis={f.basis} note={f.note} exception={f.may_have_exception} /> : null}
      {f.suggestions.length > 0 ? (
        <div className="cp-suggest">
          <span className="cp-muted">{fillable ? '替换建议（只填入输入框，离开输入框时才保存）：' : '参考说法（点击复制）：'}</span>
          {f.suggestions.map((s) => (
            <Tag key={s} className="cp-chip" onClick={(e) => (e.stopPropagation(), onChip(s))}>
              {s}
            </Tag>
          ))}
        </div>
      ) : null}
      {rewritable && context.kind === 'project' ? (
        <RewriteBlock finding={f} projectId={context.projectId} chatReady={chatReady} nav={nav} />
      ) : null}
    </div>
  );
}

export interface MissingCardProps {
  missing: ComplianceMissing;
  work: boolean;
  expanded: boolean;
  onIgnore(): void;
  onToggle(): void;
}

export function MissingCard({ missing: m, work, expanded, onIgnore, onToggle }: MissingCardProps) {
  const meta = SEVERITY_META[m.severity];
  return (
    <div data-card-key={missingKey(m)} className="cp-card" style={{ borderLeftColor: meta.color }}>
      <div className="cp-card-head">
        <span className="cp-sev" style={{ color: meta.color, borderColor: meta.color }}>
          {meta.label}
        </span>
        <b>疑似缺少：{m.required_text}</b>
        {work ? (
          <span className="cp-card-tools">
            <Button size="small" type="link" onClick={onIgnore}>
              忽略
            </Button>
          </span>
        ) : null}
      </div>
      <div className="cp-muted">
        作品文字（口播稿、章节正文、各镜文案、商品文案）里没有找到这句话。它只检查「有没有这句话」，查不了是否显著标明。
      </div>
      <Button size="small" type="link" className="cp-basis-toggle" onClick={onToggle}>
        依据
      </Button>
      {expanded ? <Basis basis={m.basis} note={m.note} /> : null}
      {m.suggestions.length > 0 ? (
        <div className="cp-suggest">
          {m.suggestions.map((s) => (
            <Tag key={s} className="cp-chip" onClick={() => void copy(s)}>
              {s}
            </Tag>
          ))}
        </div>
      ) : null}
    </div>
  );
}

export interface IgnoredCardProps {
  finding: ComplianceFinding;
  count: number;
  work: boolean;
  info: ComplianceInfo | null;
  onUndo(): void;
}

export function IgnoredCard({ finding: f, count, work, info, onUndo }: IgnoredCardProps) {
  return (
    <div className="cp-card cp-card-ignored">
      <div className="cp-card-head">
        <Tag>已忽略</Tag>
        <b>{f.term}</b>
        {work ? (
          <span className="cp-card-tools">
            <Button size="small" type="link" onClick={onUndo}>
              撤销忽略
            </Button>
          </span>
        ) : null}
      </div>
      <div className="cp-muted">
        {f.label} · 该词在该字段内共 {count} 处（同字段同词一并忽略）
      </div>
      <div className="cp-muted">
        理由：{reasonText(info, f.ignored!.reason_code)}
        {f.ignored!.reason_text ? `；${f.ignored!.reason_text}` : ''}
      </div>
      <div className="cp-context">
        {FIELD_LABELS[f.field] ?? f.field}：{f.before}
        <b>{f.matched}</b>
        {f.after}
      </div>
    </div>
  );
}
