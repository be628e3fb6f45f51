import { Button, Tag } from 'antd';
import type { FactAiHint, FactItem } from '../../../../api/types';
import { FACT_STATUS_META, factCategoryLabel } from '../../logic';

/** The place line's chapter: shots of the work carry their chapter's title. */
export type ChapterPrefix = (kind: string, chapterId: number | null) => string;

interface ItemProps {
  item: FactItem;
  cardKey: string;
  focused: boolean;
  prefix: ChapterPrefix;
  onLocate(): void;
}

/** One claim with its verdict, place and context; a click shows it where it stands. */
export function FactItemCard({ item: i, cardKey, focused, prefix, onLocate }: ItemProps) {
  const meta = FACT_STATUS_META[i.status];
  return (
    <div data-card-key={cardKey} className={`cp-card fc-card${focused ? ' cp-card-focused' : ''}`} style={{ borderLeftColor: meta.color }} onClick={onLocate}>
      <div className="cp-card-head">
        <span className="cp-sev" style={{ color: meta.color, borderColor: meta.color }}>
          {meta.label}
        </span>
        <b>{i.matched}</b>
        <Tag>{factCategoryLabel(i.category)}</Tag>
        <span className="cp-card-tools">
          <Button size="small" type="link" onClick={(e) => (e.stopPropagation(), onLocate())}>
            定位
          </Button>
        </span>
      </div>
      <div className="cp-muted">
        {prefix(i.target_kind, i.chapter_id)}
        {i.label}
      </div>
      <div className="cp-context">
        …{i.before}
        <mark style={{ background: 'color-mix(in srgb, var(--ant-color-warning, #faad14) 30%, transparent)' }}>{i.matched}</mark>
        {i.after}…
      </div>
      {i.reading ? <div className="cp-muted">读作：{i.reading}</div> : null}
      {i.note ? <div className="cp-muted">{i.note}</div> : null}
      {i.basis ? <div className="cp-muted">资料出处：{i.basis}</div> : null}
    </div>
  );
}

interface HintProps {
  hint: FactAiHint;
  focused: boolean;
  prefix: ChapterPrefix;
  onLocate(): void;
}

/** One of the AI review's hints: the quote, its place and the reason. */
export function FactHintCard({ hint: h, focused, prefix, onLocate }: HintProps) {
  return (
    <div className={`cp-card fc-card${focused ? ' cp-card-focused' : ''}`} style={{ borderLeftColor: 'var(--ant-color-primary, #1677ff)' }} onClick={onLocate}>
      <b>「{h.quote}」</b>
      <div className="cp-muted">
        {prefix(h.target_kind, h.chapter_id)}
        {h.label}
      </div>
      <div>{h.reason}</div>
    </div>
  );
}
