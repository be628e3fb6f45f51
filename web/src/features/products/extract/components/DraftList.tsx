import { Button, Checkbox, Input, Select, Tag, Tooltip } from 'antd';
import type { ExtractPointsResult } from '../../../../api/types';
import { DUPLICATE_DRAFT_REASON, POINT_KIND_OPTIONS, type DraftRow } from '../../logic';

interface SummaryProps {
  result: ExtractPointsResult | null;
  written: number;
  showDropped: boolean;
  onToggleDropped(): void;
}

/** The review stage's head: how many drafts came, what was written and dropped. */
export function DraftSummary({ result, written, showDropped, onToggleDropped }: SummaryProps) {
  const duplicates = result?.dropped.filter((d) => d.reason === DUPLICATE_DRAFT_REASON).length ?? 0;
  return (
    <>
      <div className="pd-row" data-testid="extract-summary">
        <span>
          得到 {result?.drafts.length ?? 0} 条候选（本次最多 {result?.max_drafts ?? 0} 条）
        </span>
        {written > 0 ? <span>已写入 {written} 条</span> : null}
        {duplicates > 0 ? <span>重复被丢 {duplicates} 条（与已有卖点或本次其他草稿重复）</span> : null}
        {result && result.dropped.length > 0 ? (
          <Button type="link" size="small" onClick={onToggleDropped}>
            共丢弃 {result.dropped.length} 条，查看原因
          </Button>
        ) : null}
      </div>
      {showDropped && result ? (
        <ul className="pd-warnings">
          {result.dropped.map((d, i) => (
            <li key={i}>
              {d.text || '（空）'} — {d.reason}
            </li>
          ))}
        </ul>
      ) : null}
    </>
  );
}

interface ListProps {
  rows: DraftRow[];
  written: number;
  writing: boolean;
  onChange(key: number, change: Partial<DraftRow>): void;
}

/** The drafts, each editable and ticked before it is written. */
export function DraftList({ rows, written, writing, onChange }: ListProps) {
  if (rows.length === 0) return <div className="pd-muted">{written > 0 ? '勾选的候选都已写入。' : '没有可用的候选。可以换一段资料再试。'}</div>;
  return (
    <div className="pd-drafts">
      {rows.map((r) => (
        <DraftRowView key={r.key} row={r} writing={writing} onChange={(change) => onChange(r.key, change)} />
      ))}
    </div>
  );
}

function DraftRowView({ row: r, writing, onChange }: { row: DraftRow; writing: boolean; onChange(change: Partial<DraftRow>): void }) {
  return (
    <div data-testid="draft-row" className={`pd-draft${r.unverified ? ' pd-draft-unverified' : ''}${r.error ? ' pd-draft-failed' : ''}`}>
      <div className="pd-row">
        <Checkbox checked={r.checked} disabled={writing} onChange={(e) => onChange({ checked: e.target.checked })} />
        <Select size="small" style={{ width: 88 }} value={r.kind} disabled={writing} options={[...POINT_KIND_OPTIONS]} onChange={(kind) => onChange({ kind })} />
        <Input.TextArea
          autoSize={{ minRows: 1, maxRows: 4 }}
          value={r.text}
          disabled={writing}
          onChange={(e) => onChange({ text: e.target.value, error: null })}
        />
      </div>
      <div className="pd-muted">依据：{r.evidence || '（无）'}</div>
      {r.unverified ? <div className="pd-warn">依据没有在你粘贴的原文里找到（可能是 AI 改写或编造），已清空。写入前请自己核对这条卖点是否属实。</div> : null}
      <div>
        {r.kindDefaulted ? <Tag color="warning">AI 给的类型无法识别，已按「功能」</Tag> : null}
        {r.riskTerms.map((t) => (
          <Tooltip key={t} title="体检词库里严重度为「高」的词，只提示，不影响写入">
            <Tag color="error">含高风险词「{t}」</Tag>
          </Tooltip>
        ))}
      </div>
      {r.error ? <div className="pd-error">写入失败：{r.error}</div> : null}
    </div>
  );
}
