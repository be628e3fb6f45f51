import { useCallback, useEffect, useState } from 'react';
import { Alert, App, Button, Spin, Tabs, Tooltip } from 'antd';
import { DeleteOutlined, DownOutlined, EditOutlined, PlusOutlined, RobotOutlined } from '@ant-design/icons';
import type { Project } from '../../../api/types';
import { ProjectSwitcher } from '../../../components/ProjectSwitcher';
import { features } from '../../../lib/features';
import { errorText } from '../../../api/errors';
import { deleteEntry, loadBible, loadVoices, renameEverywhere } from '../actions';
import { useStoryBibleTabStore } from '../store';
import { dragRegionHandlers } from '../../../components/WindowControls';
import {
  BIBLE_KINDS,
  codePoints,
  ONE_CHAR_WARNING,
  roleLook,
  type BibleKind,
} from '../logic';
import type { Character, TimelineEvent, Worldbuilding } from '../../../api/types';
import { ConsistencyDrawer } from './ConsistencyDrawer';
import { DraftDialog } from './DraftDialog';
import { EntryEditor, type EditorTarget, type Entry } from './EntryEditor';
import { storyBibleSlots, wantsVoices, type VoiceOption } from '../../../slots/storyBible';
import './storyBible.css';
import { useLatestRequest } from '../../../hooks/useLatestRequest';

const NEW_LABEL: Record<BibleKind, string> = { character: '新建角色', worldbuilding: '新建词条', timeline: '新建大事记' };

/** "/story-bible": the current work's characters, worldbuilding and timeline. */
export function StoryBible({ project }: { project: Project }) {
  const { message, modal } = App.useApp();
  const tab = useStoryBibleTabStore((s) => s.tab) as BibleKind;
  const setTab = useStoryBibleTabStore((s) => s.setTab);
  const [characters, setCharacters] = useState<Character[]>([]);
  const [world, setWorld] = useState<Worldbuilding[]>([]);
  const [timeline, setTimeline] = useState<TimelineEvent[]>([]);
  const [loading, setLoading] = useState(false);
  const [voices, setVoices] = useState<VoiceOption[]>([]);
  const [editor, setEditor] = useState<{ open: boolean; target: EditorTarget; n: number }>({
    open: false,
    target: { kind: 'character', entry: null },
    n: 0,
  });
  const [stale, setStale] = useState(false);
  const [draftOpen, setDraftOpen] = useState(0);
  const [kinds, setKinds] = useState<BibleKind[]>([...BIBLE_KINDS]);
  const [checkOpen, setCheckOpen] = useState(false);
  const latest = useLatestRequest();
  const active: BibleKind = BIBLE_KINDS.includes(tab) ? tab : 'character';

  const reload = useCallback(() => {
    setLoading(true);
    latest(
      loadBible(project.id),
      ({ characters: c, world: w, timeline: t }) => {
        setCharacters(c);
        setWorld(w);
        setTimeline(t);
        setLoading(false);
      },
      (e) => {
        setLoading(false);
        message.error(errorText(e));
      },
    );
  }, [project, message, latest]);

  useEffect(() => reload(), [reload]);

  useEffect(() => {
    if (!wantsVoices()) return;
    void loadVoices().then(setVoices);
  }, []);

  const openEditor = (kind: BibleKind, entry: Entry | null) =>
    setEditor((e) => ({ open: true, target: { kind, entry }, n: e.n + 1 }));

  const rename = (oldName: string, newName: string) => {
    if (codePoints(oldName) < 2) return void message.warning(ONE_CHAR_WARNING(oldName));
    modal.confirm({
      title: `把作品里的「${oldName}」都改成「${newName}」？`,
      content:
        '角色卡已保存。章节标题、章纲、摘要、已写正文、其他设定和分镜里还写着旧名，不改的话 AI 续写仍会用旧名。正文被改的章节会先存一份「改名前」版本，可在版本历史里恢复。',
      okText: '全部替换',
      cancelText: '只改角色卡',
      onOk: async () => {
        if (await renameEverywhere(project.id, oldName, newName)) reload();
      },
    });
  };

  const confirmDelete = (kind: BibleKind, entry: Entry) => {
    const name =
      kind === 'character'
        ? (entry as Character).name
        : kind === 'worldbuilding'
          ? (entry as Worldbuilding).term
          : (entry as TimelineEvent).event;
    modal.confirm({
      title: `删除「${name}」？`,
      okText: '删除',
      okButtonProps: { danger: true },
      cancelText: '取消',
      onOk: async () => {
        if (!(await deleteEntry(kind, entry.id))) return;
        setStale(true);
        reload();
      },
    });
  };

  const actions = (kind: BibleKind, entry: Entry) => (
    <span className="bible-actions">
      <Button type="text" size="small" aria-label="编辑" icon={<EditOutlined />} onClick={() => openEditor(kind, entry)} />
      <Button
        type="text"
        size="small"
        danger
        aria-label="删除"
        icon={<DeleteOutlined />}
        onClick={() => confirmDelete(kind, entry)}
      />
    </span>
  );

  const { ArtStylePicker, RefImageBox, VoiceBox, RefImageBatch } = storyBibleSlots;

  const characterTab =
    characters.length === 0 ? (
      <div className="bible-empty">
        <div>还没有角色卡</div>
        <Button type="primary" onClick={() => openEditor('character', null)}>
          新建第一个角色
        </Button>
      </div>
    ) : (
      <div className="bible-grid">
        {characters.map((c) => {
          const look = roleLook(c.role);
          return (
            <div key={c.id} className="bible-card" data-testid="character-card" data-character-id={c.id}>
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
                {actions('character', c)}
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
              {RefImageBox ? <RefImageBox character={c} projectId={project.id} voices={voices} reload={reload} /> : null}
              {VoiceBox ? <VoiceBox character={c} projectId={project.id} voices={voices} reload={reload} /> : null}
            </div>
          );
        })}
      </div>
    );

  const worldTab =
    world.length === 0 ? (
      <div className="bible-empty">还没有世界观词条</div>
    ) : (
      <div className="bible-grid">
        {world.map((w) => (
          <div key={w.id} className="bible-card" data-testid="world-card">
            <div className="bible-card-head">
              <div className="bible-card-main">
                <div className="bible-name-row">
                  {w.category ? <span className="chip bible-trait">{w.category}</span> : null}
                  <span className="bible-name">{w.term}</span>
                </div>
              </div>
              {actions('worldbuilding', w)}
            </div>
            {w.description ? <div className="bible-line">{w.description}</div> : null}
          </div>
        ))}
      </div>
    );

  const timelineTab =
    timeline.length === 0 ? (
      <div className="bible-empty">还没有大事记</div>
    ) : (
      <div className="bible-timeline">
        {timeline.map((t) => (
          <div key={t.id} className="bible-event" data-testid="timeline-row">
            <span className="chip bible-trait">{t.time_label ? t.time_label : '—'}</span>
            <span className="bible-event-text">{t.event}</span>
            {actions('timeline', t)}
          </div>
        ))}
      </div>
    );

  return (
    <div className="bible" data-testid="story-bible">
      <header className="bible-header" {...dragRegionHandlers()}>
        <div>
          <ProjectSwitcher>
            <Tooltip title="切换作品" placement="bottom">
              <h2 className="bible-title" role="button" tabIndex={0}>
                设定集 · {project.title} <DownOutlined />
              </h2>
            </Tooltip>
          </ProjectSwitcher>
          <div className="note">一致性资产 — 写作引用 / 未来漫剧化复用</div>
        </div>
        <div className="bible-tools">
          {active === 'character' && characters.length > 0 && RefImageBatch ? (
            <RefImageBatch projectId={project.id} characters={characters} reload={reload} />
          ) : null}
          {features.aiWriting ? (
            <Tooltip title="基于作品灵感一键 AI 生成主要角色 + 世界观">
              <Button icon={<RobotOutlined />} onClick={() => setDraftOpen((n) => n + 1)}>
                AI 生成
              </Button>
            </Tooltip>
          ) : null}
          <Button type="primary" icon={<PlusOutlined />} onClick={() => openEditor(active, null)}>
            {NEW_LABEL[active]}
          </Button>
        </div>
      </header>
      {active === 'character' && ArtStylePicker ? (
        <div className="bible-style">
          <ArtStylePicker projectId={project.id} artStyle={project.art_style ?? ''} />
        </div>
      ) : null}
      {/* The banner leads to the AI check; without it there is nothing to offer. */}
      {stale && features.aiWriting ? (
        <Alert
          className="bible-stale"
          type="warning"
          showIcon
          title="设定已变更，建议体检已写章节"
          description="修改/删除设定后，此前写好的正文可能与新设定冲突（如人物外貌、能力、关系前后不一）。可对已写章节做一次 AI 一致性体检。"
          action={
            <span className="bible-stale-actions">
              <Button size="small" type="primary" onClick={() => setCheckOpen(true)}>
                一致性体检
              </Button>
              <Button size="small" onClick={() => setStale(false)}>
                忽略
              </Button>
            </span>
          }
        />
      ) : null}
      <Tabs
        className="bible-tabs"
        activeKey={active}
        onChange={(k) => setTab(k)}
        items={[
          { key: 'character', label: `角色 ${characters.length}` },
          { key: 'worldbuilding', label: `世界观 ${world.length}` },
          { key: 'timeline', label: `时间线 ${timeline.length}` },
        ]}
      />
      <Spin spinning={loading}>
        <div className="bible-body">
          {active === 'character' ? characterTab : active === 'worldbuilding' ? worldTab : timelineTab}
        </div>
      </Spin>
      <EntryEditor
        key={editor.n}
        open={editor.open}
        target={editor.target}
        projectId={project.id}
        voices={voices}
        onClose={() => setEditor((e) => ({ ...e, open: false }))}
        onSaved={(existing) => {
          if (existing) setStale(true);
          reload();
        }}
        onRenamed={rename}
      />
      {draftOpen > 0 ? (
        <DraftDialog
          key={draftOpen}
          open={draftOpen > 0}
          project={project}
          kinds={kinds}
          onKinds={setKinds}
          onClose={() => setDraftOpen(0)}
          onSaved={reload}
        />
      ) : null}
      <ConsistencyDrawer
        open={checkOpen}
        projectId={project.id}
        onClose={() => setCheckOpen(false)}
        onFinished={() => setStale(false)}
      />
    </div>
  );
}
