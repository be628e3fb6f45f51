import { memo, useCallback, useEffect, useMemo, useReducer, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { Button, Dropdown, Progress, Spin, Tooltip, type MenuProps } from 'antd';
import {
  BookOutlined,
  DownOutlined,
  EllipsisOutlined,
  FileTextOutlined,
  FontSizeOutlined,
  PlusOutlined,
  RightOutlined,
  ThunderboltOutlined,
} from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { stopBookGeneration, stopSummaries } from '../actions';
import type { Project } from '../../../api/types';
import { ProjectSwitcher } from '../../../components/ProjectSwitcher';
import { TipButton } from '../../../components/TipButton';
import { VirtualList } from '../../../components/VirtualList';
import { contentType, isFree, isNotNovel } from '../../../api/contentTypes';
import { features } from '../../../lib/features';
import { wordsText } from '../../../lib/format';
import { useChapterStore, type ChapterMeta } from '../../../store/chapter';
import { useBookGenStore, useSummaryGenStore, type ProgressState } from '../../../store/progress';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { useWorkspaceSlots } from '../../../slots/workspace';
import { groupByVolume, progressLine, progressPercent, sidebarItems, sidebarReducer, totalWords, workLine, type SidebarItem, type SummaryRun } from '../logic';

export type ChapterAction = 'edit' | 'below' | 'summary' | 'delete';

interface Props {
  project: Project;
  loading: boolean;
  beforeSwitch(): Promise<unknown>;
  onOpen(c: ChapterMeta): void;
  onAction(c: ChapterMeta, action: ChapterAction): void;
  /** The new-chapter dialog, optionally for a volume. */
  onNew(volume?: string): void;
  onStyle(): void;
  onBookGen(): void;
  onSummaries(): void;
  /** The summaries asked for from a chapter's menu while they run. */
  summaries: SummaryRun[];
  onStopSummary(requestId: string): void;
}

function SummaryRuns({ runs, onStop }: { runs: SummaryRun[]; onStop(requestId: string): void }) {
  return runs.map((r) => (
    <div className="ws-job" data-testid="ws-summary-run" key={r.requestId}>
      <div className="ws-job-row">
        <span className="ws-job-line">正在生成「{r.title}」摘要…</span>
        <Button danger size="small" aria-label={`停止生成「${r.title}」摘要`} onClick={() => onStop(r.requestId)}>
          停止
        </Button>
      </div>
    </div>
  ));
}

function JobBlock({ label, state, onStop }: { label: string; state: ProgressState; onStop(): void }) {
  if (!state.running) return null;
  return (
    <div className="ws-job" data-testid="ws-job">
      <div className="ws-job-line">{progressLine(label, state)}</div>
      <div className="ws-job-row">
        <Progress percent={progressPercent(state.current, state.total)} size="small" showInfo={false} />
        <Button danger size="small" onClick={onStop}>
          停止
        </Button>
      </div>
    </div>
  );
}

// The heights the sidebar's lines keep (see workspace.css), for the virtual list.
const VOLUME_HEIGHT = 32;
const CHAPTER_HEIGHT = 34;

interface RowProps {
  chapter: ChapterMeta;
  open: boolean;
  active: boolean;
  withSummary: boolean;
  onOpen(c: ChapterMeta): void;
  onAction(c: ChapterMeta, action: ChapterAction): void;
}

/** A chapter's menu: the row's "…" and the list's context menu. */
function chapterMenu(withSummary: boolean, act: (action: ChapterAction) => void): MenuProps {
  return {
    items: [
      { key: 'edit', label: '重命名 / 改卷' },
      { key: 'below', label: '在下方新建' },
      ...(withSummary ? [{ key: 'summary', label: '生成摘要' }] : []),
      { type: 'divider' as const },
      { key: 'delete', label: '删除', danger: true },
    ],
    onClick: ({ key, domEvent }) => {
      domEvent.stopPropagation();
      act(key as ChapterAction);
    },
  };
}

/**
 * The chapter's "…" menu. Its dropdown is made when the pointer first comes
 * onto the row, or the button gets the focus: a screenful of rows each with
 * its own would cost the opening of a work a good part of its first frame.
 */
function MoreButton({ armed, menu, onArm }: { armed: 'pointer' | 'focus' | null; menu: MenuProps; onArm(how: 'focus'): void }) {
  const button = useRef<HTMLButtonElement>(null);
  // The button made with the dropdown takes over the focus of the one it replaced.
  useEffect(() => {
    if (armed === 'focus') button.current?.focus();
  }, [armed]);
  const plain = (
    <button
      ref={button}
      className="ws-icon-button ws-more"
      title="章节操作"
      aria-label="章节操作"
      onClick={(e) => e.stopPropagation()}
      onFocus={armed ? undefined : () => onArm('focus')}
    >
      <EllipsisOutlined />
    </button>
  );
  return armed ? (
    <Dropdown trigger={['click']} menu={menu}>
      {plain}
    </Dropdown>
  ) : (
    plain
  );
}

const ChapterRow = memo(function ChapterRow({ chapter: c, open, active, withSummary, onOpen, onAction }: RowProps) {
  const [armed, setArmed] = useState<'pointer' | 'focus' | null>(null);
  const menu = chapterMenu(withSummary, (action) => onAction(c, action));
  return (
    <div
      className={`ws-chapter${open ? ' open' : ''}${active ? ' active' : ''}`}
      data-testid="chapter-row"
      data-chapter-id={c.id}
      onClick={() => onOpen(c)}
      onPointerEnter={armed ? undefined : () => setArmed('pointer')}
    >
      <span className="ws-chapter-title">{c.title}</span>
      {open ? <span className="chip ws-writing">写作中</span> : null}
      <MoreButton armed={armed} menu={menu} onArm={setArmed} />
    </div>
  );
});

const itemKey = (it: SidebarItem<ChapterMeta>) => (it.kind === 'volume' ? `v:${it.volume}` : it.chapter.id);

export function ChapterSidebar(p: Props) {
  const navigate = useNavigate();
  const { project } = p;
  const free = isFree(project.content_type);
  const chapters = useChapterStore((s) => s.chapters);
  const openId = useChapterStore((s) => s.currentChapterId);
  // Counting, numbering and the whole-work jobs wait for the rest of a long list.
  const partial = useChapterStore((s) => s.partial);
  const bookGen = useBookGenStore();
  const summaryGen = useSummaryGenStore();
  const [side, dispatch] = useReducer(sidebarReducer<ChapterMeta>, { collapsed: new Set<string>(), contextFor: null });
  const { collapsed, contextFor } = side;
  const noun = free ? '分镜集' : '章节';
  const ProductBar = useWorkspaceSlots().ProductBindingBar;

  // The work's count follows the chapters as they are saved.
  const listed = !partial && chapters.length > 0 && chapters[0].project_id === project.id;
  const sum = useMemo(() => totalWords(chapters), [chapters]);
  const words = listed ? sum : (project.word_count ?? 0);
  const groups = useMemo(() => groupByVolume(chapters), [chapters]);
  const items = useMemo(() => sidebarItems(groups, collapsed), [groups, collapsed]);
  const openIndex = useMemo(
    () => items.findIndex((it) => it.kind === 'chapter' && it.chapter.id === openId),
    [items, openId],
  );
  const itemHeight = useCallback((i: number) => (items[i].kind === 'volume' ? VOLUME_HEIGHT : CHAPTER_HEIGHT), [items]);
  // The rows keep their identity across the page's renders; the handlers they call are the latest.
  const handlers = useRef(p);
  handlers.current = p;
  const onOpen = useCallback((c: ChapterMeta) => handlers.current.onOpen(c), []);
  const onAction = useCallback((c: ChapterMeta, a: ChapterAction) => handlers.current.onAction(c, a), []);
  const withSummary = !free && features.aiWriting;
  // One context menu for the whole list, for the row it was opened on.
  const contextMenu = chapterMenu(withSummary, (action) => {
    dispatch({ type: 'set', fields: { contextFor: null } });
    if (contextFor) onAction(contextFor, action);
  });
  const onListContextMenu = (e: ReactMouseEvent) => {
    const id = Number((e.target as Element).closest('[data-chapter-id]')?.getAttribute('data-chapter-id'));
    dispatch({ type: 'set', fields: { contextFor: chapters.find((c) => c.id === id) ?? null } });
  };

  const toggle = (v: string) => dispatch({ type: 'toggle', volume: v });

  const empty = () => {
    if (free) {
      return (
        <div className="ws-empty-list">
          <div>还没有分镜集 · 新建一个后导入或编写分镜</div>
          <Button type="primary" onClick={() => p.onNew()}>
            新建分镜集
          </Button>
        </div>
      );
    }
    const script = isNotNovel(project.content_type) && !!project.content_type;
    return (
      <div className="ws-empty-list">
        <div>{script ? '还没有脚本 · 先生成脚本结构' : '还没有章节 · 先生成章节大纲'}</div>
        <Button type="primary" onClick={() => navigate('/outline')}>
          {script ? 'AI 生成脚本结构' : 'AI 生成章节大纲'}
        </Button>
        <button className="link-button" onClick={() => p.onNew()}>
          {script ? '或手动新建一段' : '或手动新建第一章'}
        </button>
      </div>
    );
  };

  return (
    <aside className="ws-sidebar" data-testid="chapter-sidebar">
      <div className="ws-side-head" {...dragRegionHandlers()}>
        <BookOutlined className="ws-book" />
        <ProjectSwitcher beforeSwitch={p.beforeSwitch}>
          <Tooltip title="切换作品" placement="right">
            <div className="ws-work" role="button" tabIndex={0} data-testid="work-switch">
              <div className="ws-work-title">{project.title}</div>
              <div className="ws-work-meta">{workLine({ genre: project.genre, word_count: words }, wordsText)}</div>
            </div>
          </Tooltip>
        </ProjectSwitcher>
      </div>
      {contentType(project.content_type).hasProductCard && ProductBar ? <ProductBar project={project} /> : null}
      <div className="ws-section">
        <span>{free ? '分镜集' : '章节'}</span>
        <span className="ws-section-tools">
          {!free ? (
            <TipButton tip="作品写作风格（注入续写/整章，统一文风）" label="作品写作风格" icon={<FontSizeOutlined />} onClick={p.onStyle} />
          ) : null}
          {!free && features.aiWriting ? (
            <>
              <TipButton
                tip="一键生成全本（只补「有章纲、正文为空」的章节）"
                label="一键生成全本"
                icon={<ThunderboltOutlined />}
                disabled={bookGen.running || partial || chapters.length === 0}
                onClick={p.onBookGen}
              />
              <TipButton
                tip="批量生成摘要（只补「有正文、缺摘要」的章节，供 AI 前文索引）"
                label="批量生成摘要"
                icon={<FileTextOutlined />}
                disabled={summaryGen.running || partial || chapters.length === 0}
                onClick={p.onSummaries}
              />
            </>
          ) : null}
          <TipButton tip={free ? '新建分镜集' : '新建章节'} label={`新建${noun}`} icon={<PlusOutlined />} disabled={partial} onClick={() => p.onNew()} />
        </span>
      </div>
      <JobBlock label="后台生成中" state={bookGen} onStop={stopBookGeneration} />
      <JobBlock label="批量摘要中" state={summaryGen} onStop={stopSummaries} />
      <SummaryRuns runs={p.summaries} onStop={p.onStopSummary} />
      <Spin spinning={p.loading} wrapperClassName="ws-list-spin">
        {!p.loading && chapters.length === 0 ? (
          <div className="ws-list">{empty()}</div>
        ) : (
          <Dropdown
            trigger={['contextMenu']}
            menu={contextMenu}
            open={contextFor !== null}
            onOpenChange={(o) => {
              if (!o) dispatch({ type: 'set', fields: { contextFor: null } });
            }}
          >
            <div className="ws-list-menu" onContextMenu={onListContextMenu}>
              <VirtualList
                className="ws-list"
                aria-label={free ? '分镜集' : '章节'}
                count={items.length}
                itemHeight={itemHeight}
                itemKey={(i) => itemKey(items[i])}
                sectionOf={(i) => items[i].volume}
                renderSection={(volume, children) => (
                  <div className="ws-group" data-testid="volume-group" data-volume={volume}>
                    {children}
                  </div>
                )}
                scrollToIndex={openIndex >= 0 ? openIndex : null}
                onActivate={(i) => {
                  const it = items[i];
                  if (it.kind === 'volume') toggle(it.volume);
                  else onOpen(it.chapter);
                }}
                renderItem={(i, active) => {
                  const it = items[i];
                  if (it.kind === 'chapter') {
                    return (
                      <ChapterRow
                        chapter={it.chapter}
                        open={it.chapter.id === openId}
                        active={active}
                        withSummary={withSummary}
                        onOpen={onOpen}
                        onAction={onAction}
                      />
                    );
                  }
                  return (
                    <div className={`ws-group-head${active ? ' active' : ''}`} onClick={() => toggle(it.volume)}>
                      {it.shut ? <RightOutlined /> : <DownOutlined />}
                      <span className="ws-group-name">{it.volume ? it.volume : '未分卷'}</span>
                      <button
                        className="ws-icon-button"
                        aria-label="在此卷新建章节"
                        onClick={(e) => {
                          e.stopPropagation();
                          p.onNew(it.volume);
                        }}
                      >
                        <PlusOutlined />
                      </button>
                    </div>
                  );
                }}
              />
            </div>
          </Dropdown>
        )}
      </Spin>
    </aside>
  );
}
