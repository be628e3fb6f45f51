// The story setup page's draft: characters, worldbuilding and timeline as
// cards, each with its edit, AI redraft and remove tools.
import type { ReactNode } from 'react';
import { Button, Spin, Tag, Tooltip } from 'antd';
import { DeleteOutlined, EditOutlined, PlusOutlined, ThunderboltOutlined } from '@ant-design/icons';
import { entryKey, type Draft, type Kind } from '../logic';

/** A card's icon button, its label as tooltip and accessible name. */
function CardTool({ label, disabled, icon, onClick }: { label: string; disabled: boolean; icon: ReactNode; onClick(): void }) {
  return (
    <Tooltip title={label}>
      <Button type="text" size="small" aria-label={label} disabled={disabled} icon={icon} onClick={onClick} />
    </Tooltip>
  );
}

function Section({ title, count, onAdd, busy, children }: { title: string; count: number; onAdd(): void; busy: boolean; children: ReactNode }) {
  return (
    <section className="setup-section">
      <div className="setup-section-head">
        <span className="setup-section-title">{title}</span>
        <span className="setup-caption">{count}</span>
        <Button size="small" type="link" icon={<PlusOutlined />} disabled={busy} onClick={onAdd}>
          手动添加
        </Button>
      </div>
      {children}
    </section>
  );
}

export interface DraftTools {
  busy: boolean;
  /** The entry the AI redrafts now; its own redraft button stops it. */
  redrafting: string | null;
  onEdit(kind: Kind, index: number | null): void;
  onRedraft(kind: Kind, index: number): void;
  onRemove(kind: Kind, index: number): void;
}

export function SetupDraft({ draft, tools: t }: { draft: Draft; tools: DraftTools }) {
  const tools = (kind: Kind, i: number) => {
    const mine = t.redrafting === entryKey(kind, i);
    return (
      <span className="setup-card-tools">
        <CardTool label="编辑" disabled={t.busy} icon={<EditOutlined />} onClick={() => t.onEdit(kind, i)} />
        <CardTool
          label={mine ? '停止重生' : 'AI 重生这条'}
          disabled={t.busy && !mine}
          icon={mine ? <Spin size="small" /> : <ThunderboltOutlined />}
          onClick={() => t.onRedraft(kind, i)}
        />
        <CardTool label="移除这条" disabled={t.busy} icon={<DeleteOutlined />} onClick={() => t.onRemove(kind, i)} />
      </span>
    );
  };
  return (
    <div className="setup-column">
      <Section title="角色" count={draft.characters.length} onAdd={() => t.onEdit('character', null)} busy={t.busy}>
        <div className="setup-grid2">
          {draft.characters.map((c, i) => (
            <div className="surface setup-card" key={i} data-testid="setup-character">
              <div className="setup-card-head">
                <span className="setup-card-name">{c.name || '未命名角色'}</span>
                {c.role ? <Tag color="blue">{c.role}</Tag> : null}
                {tools('character', i)}
              </div>
              {c.one_liner ? <div className="setup-card-text">{c.one_liner}</div> : null}
              {c.traits.length ? (
                <div className="setup-traits">
                  {c.traits.map((x, j) => (
                    <Tag key={j}>{x}</Tag>
                  ))}
                </div>
              ) : null}
            </div>
          ))}
        </div>
      </Section>
      <Section title="世界观" count={draft.worldbuilding.length} onAdd={() => t.onEdit('world', null)} busy={t.busy}>
        <div className="setup-grid2">
          {draft.worldbuilding.map((w, i) => (
            <div className="surface setup-card" key={i} data-testid="setup-world">
              <div className="setup-card-head">
                {w.category ? <Tag color="purple">{w.category}</Tag> : null}
                <span className="setup-card-name">{w.term || '未命名词条'}</span>
                {tools('world', i)}
              </div>
              {w.description ? <div className="setup-card-text">{w.description}</div> : null}
            </div>
          ))}
        </div>
      </Section>
      <Section title="时间线 / 大事记" count={draft.timeline.length} onAdd={() => t.onEdit('timeline', null)} busy={t.busy}>
        {draft.timeline.map((x, i) => (
          <div className="surface setup-card" key={i} data-testid="setup-timeline">
            <div className="setup-card-head">
              <Tag color="gold">{x.time_label || `事件 ${i + 1}`}</Tag>
              <span className="setup-card-text setup-grow">{x.event}</span>
              {tools('timeline', i)}
            </div>
          </div>
        ))}
      </Section>
    </div>
  );
}
