import { useCallback, useEffect, useReducer, useState } from 'react';
import { Alert, Button, Spin, Tabs, Tooltip } from 'antd';
import { DownOutlined, PlusOutlined, RobotOutlined } from '@ant-design/icons';
import type { Project } from '../../../api/types';
import { ProjectSwitcher } from '../../../components/ProjectSwitcher';
import { features } from '../../../lib/features';
import { confirmDeleteEntry, loadVoices, offerRename, reloadBible, type BibleLists } from '../actions';
import { useStoryBibleTabStore } from '../store';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { BIBLE_KINDS, biblePageReducer, initialBiblePage, type BibleKind } from '../logic';
import { ConsistencyDrawer } from './ConsistencyDrawer';
import { DraftDialog } from './DraftDialog';
import { EntryEditor, type EditorTarget } from './EntryEditor';
import { CharacterGrid, TimelineList, WorldGrid, type EntryTools } from './BibleLists';
import { storyBibleSlots, wantsVoices, type VoiceOption } from '../../../slots/storyBible';
import './storyBible.css';
import { useLatestRequest } from '../../../hooks/useLatestRequest';

const NEW_LABEL: Record<BibleKind, string> = { character: '新建角色', worldbuilding: '新建词条', timeline: '新建大事记' };
const NO_LISTS: BibleLists = { characters: [], world: [], timeline: [] };

/** "/story-bible": the current work's characters, worldbuilding and timeline. */
export function StoryBible({ project }: { project: Project }) {
  const tab = useStoryBibleTabStore((s) => s.tab) as BibleKind;
  const setTab = useStoryBibleTabStore((s) => s.setTab);
  const [page, dispatch] = useReducer(biblePageReducer<BibleLists>, NO_LISTS, initialBiblePage);
  const { characters, world, timeline } = page.lists;
  const [voices, setVoices] = useState<VoiceOption[]>([]);
  const latest = useLatestRequest();
  const active: BibleKind = BIBLE_KINDS.includes(tab) ? tab : 'character';

  const reload = useCallback(() => reloadBible(project.id, latest, dispatch), [project, latest]);
  useEffect(() => reload(), [reload]);

  useEffect(() => {
    if (!wantsVoices()) return;
    void loadVoices().then(setVoices);
  }, []);

  const tools: EntryTools = {
    onEdit: (kind, entry) => dispatch({ type: 'openEditor', target: { kind, entry } }),
    onDelete: (kind, entry) =>
      confirmDeleteEntry(kind, entry, () => {
        dispatch({ type: 'set', fields: { stale: true } });
        reload();
      }),
  };

  const { ArtStylePicker, RefImageBatch } = storyBibleSlots;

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
              <Button icon={<RobotOutlined />} onClick={() => dispatch({ type: 'draft', open: true })}>
                AI 生成
              </Button>
            </Tooltip>
          ) : null}
          <Button type="primary" icon={<PlusOutlined />} onClick={() => tools.onEdit(active, null)}>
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
      {page.stale && features.aiWriting ? (
        <Alert
          className="bible-stale"
          type="warning"
          showIcon
          title="设定已变更，建议体检已写章节"
          description="修改/删除设定后，此前写好的正文可能与新设定冲突（如人物外貌、能力、关系前后不一）。可对已写章节做一次 AI 一致性体检。"
          action={
            <span className="bible-stale-actions">
              <Button size="small" type="primary" onClick={() => dispatch({ type: 'set', fields: { checkOpen: true } })}>
                一致性体检
              </Button>
              <Button size="small" onClick={() => dispatch({ type: 'set', fields: { stale: false } })}>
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
      <Spin spinning={page.loading}>
        <div className="bible-body">
          {active === 'character' ? (
            <CharacterGrid characters={characters} projectId={project.id} voices={voices} reload={reload} tools={tools} />
          ) : active === 'worldbuilding' ? (
            <WorldGrid world={world} tools={tools} />
          ) : (
            <TimelineList timeline={timeline} tools={tools} />
          )}
        </div>
      </Spin>
      <EntryEditor
        key={page.editor.n}
        open={page.editor.open}
        target={page.editor.target as EditorTarget}
        projectId={project.id}
        voices={voices}
        onClose={() => dispatch({ type: 'closeEditor' })}
        onSaved={(existing) => {
          if (existing) dispatch({ type: 'set', fields: { stale: true } });
          reload();
        }}
        onRenamed={(oldName, newName) => offerRename(project.id, oldName, newName, reload)}
      />
      {page.draftOpen > 0 ? (
        <DraftDialog
          key={page.draftOpen}
          open={page.draftOpen > 0}
          project={project}
          kinds={page.kinds}
          onKinds={(kinds) => dispatch({ type: 'set', fields: { kinds } })}
          onClose={() => dispatch({ type: 'draft', open: false })}
          onSaved={reload}
        />
      ) : null}
      <ConsistencyDrawer
        open={page.checkOpen}
        projectId={project.id}
        onClose={() => dispatch({ type: 'set', fields: { checkOpen: false } })}
        onFinished={() => dispatch({ type: 'set', fields: { stale: false } })}
      />
    </div>
  );
}
