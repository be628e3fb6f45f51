// The story bible's three lists: character cards, worldbuilding cards and timeline rows.
import { Button } from 'antd';
import { DeleteOutlined, EditOutlined } from '@ant-design/icons';
import type { Character, TimelineEvent, Worldbuilding } from '../../../api/types';
import { storyBibleSlots, type VoiceOption } from '../../../slots/storyBible';
import { roleLook, type BibleKind } from '../logic';

type Entry = Character | Worldbuilding | TimelineEvent;

export interface EntryTools {
  onEdit(kind: BibleKind, entry: Entry | null): void;
  onDelete(kind: BibleKind, entry: Entry): void;
}

function Actions({ kind, entry, tools }: { kind: BibleKind; entry: Entry; tools: EntryTools }) {
  return (
    <span className="bible-actions">
      <Button type="text" size="small" aria-label="编辑" icon={<EditOutlined />} onClick={() => tools.onEdit(kind, entry)} />
      <Button type="text" size="small" danger aria-label="删除" icon={<DeleteOutlined />} onClick={() => tools.onDelete(kind, entry)} />
    </span>
  );
}

export function CharacterGrid(p: { characters: Character[]; projectId: number; voices: VoiceOption[]; reload(): void; tools: EntryTools }) {
  const { RefImageBox, VoiceBox } = storyBibleSlots;
  if (p.characters.length === 0) {
    return (
      <div className="bible-empty">
        <div>还没有角色卡</div>
        <Button type="primary" onClick={() => p.tools.onEdit('character', null)}>
          新建第一个角色
        </Button>
      </div>
    );
  }
  return (
    <div className="bible-grid">
      {p.characters.map((c) => {
        const look = roleLook(c.role);
        return (
          <div key={c.id} className="surface bible-card" data-testid="character-card" data-character-id={c.id}>
            <div className="bible-card-head">
              <div className="bible-avatar" style={{ background: look.gradient }}>
                {[...c.name][0] ?? ''}
              </div>
              <div className="bible-card-main">
                <div className="bible-name-row">
                  <span className="bible-name">{c.name}</span>
                  {c.role ? (
                    <span className="chip" style={{ color: look.color, background: look.background }}>
                      {c.role}
                    </span>
                  ) : null}
                </div>
                {c.one_liner ? <div className="bible-oneliner">{c.one_liner}</div> : null}
              </div>
              <Actions kind="character" entry={c} tools={p.tools} />
            </div>
            {c.traits?.length ? (
              <div className="bible-traits">
                {c.traits.map((t) => (
                  <span key={t} className="chip bible-trait">
                    {t}
                  </span>
                ))}
              </div>
            ) : null}
            {c.appearance ? <div className="bible-line">外貌：{c.appearance}</div> : null}
            {c.relations ? <div className="bible-line">关系：{c.relations}</div> : null}
            {RefImageBox ? <RefImageBox character={c} projectId={p.projectId} voices={p.voices} reload={p.reload} /> : null}
            {VoiceBox ? <VoiceBox character={c} projectId={p.projectId} voices={p.voices} reload={p.reload} /> : null}
          </div>
        );
      })}
    </div>
  );
}

export function WorldGrid({ world, tools }: { world: Worldbuilding[]; tools: EntryTools }) {
  if (world.length === 0) return <div className="bible-empty">还没有世界观词条</div>;
  return (
    <div className="bible-grid">
      {world.map((w) => (
        <div key={w.id} className="surface bible-card" data-testid="world-card">
          <div className="bible-card-head">
            <div className="bible-card-main">
              <div className="bible-name-row">
                {w.category ? <span className="chip bible-trait">{w.category}</span> : null}
                <span className="bible-name">{w.term}</span>
              </div>
            </div>
            <Actions kind="worldbuilding" entry={w} tools={tools} />
          </div>
          {w.description ? <div className="bible-line">{w.description}</div> : null}
        </div>
      ))}
    </div>
  );
}

export function TimelineList({ timeline, tools }: { timeline: TimelineEvent[]; tools: EntryTools }) {
  if (timeline.length === 0) return <div className="bible-empty">还没有大事记</div>;
  return (
    <div className="bible-timeline">
      {timeline.map((t) => (
        <div key={t.id} className="surface bible-event" data-testid="timeline-row">
          <span className="chip bible-trait">{t.time_label ? t.time_label : '—'}</span>
          <span className="bible-event-text">{t.event}</span>
          <Actions kind="timeline" entry={t} tools={tools} />
        </div>
      ))}
    </div>
  );
}
