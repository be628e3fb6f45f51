import { useState } from 'react';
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
import type { Chapter, Project } from '../../../api/types';
import { ProjectSwitcher } from '../../../components/ProjectSwitcher';
import { contentType, isFree, isNotNovel } from '../../../lib/contentTypes';
import { features } from '../../../lib/features';
import { wordsText } from '../../../lib/format';
import { useChapterStore } from '../../../store/chapter';
import { useBookGenStore, useSummaryGenStore, type ProgressState } from '../../../store/progress';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { workspaceSlots } from '../../../slots/workspace';
import { groupByVolume, progressLine, progressPercent, workLine } from '../logic';

export type ChapterAction = 'edit' | 'below' | 'summary' | 'delete';

interface Props {
  project: Project;
  loading: boolean;
  beforeSwitch(): Promise<unknown>;
  onOpen(c: Chapter): void;
  onAction(c: Chapter, action: ChapterAction): void;
  /** The new-chapter dialog, optionally for a volume. */
  onNew(volume?: string): void;
  onStyle(): void;
  onBookGen(): void;
  onSummaries(): void;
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

export function ChapterSidebar(p: Props) {
  const navigate = useNavigate();
  const { project } = p;
  const free = isFree(project.content_type);
  const chapters = useChapterStore((s) => s.chapters);
  const openId = useChapterStore((s) => s.currentChapterId);
  const bookGen = useBookGenStore();
  const summaryGen = useSummaryGenStore();
  const [collapsed, setCollapsed] = useState<Set<string>>(() => new Set());
  const noun = free ? '分镜集' : '章节';
  const ProductBar = workspaceSlots.ProductBindingBar;

  // The work's count follows the chapters as they are saved.
  const listed = chapters.length > 0 && chapters[0].project_id === project.id;
  const words = listed ? chapters.reduce((n, c) => n + (c.word_count ?? 0), 0) : (project.word_count ?? 0);

  const toggle = (v: string) =>
    setCollapsed((s) => {
      const next = new Set(s);
      if (next.has(v)) next.delete(v);
      else next.add(v);
      return next;
    });

  const menu = (c: Chapter): MenuProps => ({
    items: [
      { key: 'edit', label: '重命名 / 改卷' },
      { key: 'below', label: '在下方新建' },
      ...(!free && features.aiWriting ? [{ key: 'summary', label: '生成摘要' }] : []),
      { type: 'divider' as const },
      { key: 'delete', label: '删除', danger: true },
    ],
    onClick: ({ key, domEvent }) => {
      domEvent.stopPropagation();
      p.onAction(c, key as ChapterAction);
    },
  });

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
            <Tooltip title="作品写作风格（注入续写/整章，统一文风）">
              <Button type="text" size="small" aria-label="作品写作风格" icon={<FontSizeOutlined />} onClick={p.onStyle} />
            </Tooltip>
          ) : null}
          {!free && features.aiWriting ? (
            <>
              <Tooltip title="一键生成全本（只补「有章纲、正文为空」的章节）">
                <Button
                  type="text"
                  size="small"
                  aria-label="一键生成全本"
                  icon={<ThunderboltOutlined />}
                  disabled={bookGen.running || chapters.length === 0}
                  onClick={p.onBookGen}
                />
              </Tooltip>
              <Tooltip title="批量生成摘要（只补「有正文、缺摘要」的章节，供 AI 前文索引）">
                <Button
                  type="text"
                  size="small"
                  aria-label="批量生成摘要"
                  icon={<FileTextOutlined />}
                  disabled={summaryGen.running || chapters.length === 0}
                  onClick={p.onSummaries}
                />
              </Tooltip>
            </>
          ) : null}
          <Tooltip title={free ? '新建分镜集' : '新建章节'}>
            <Button type="text" size="small" aria-label={`新建${noun}`} icon={<PlusOutlined />} onClick={() => p.onNew()} />
          </Tooltip>
        </span>
      </div>
      <JobBlock label="后台生成中" state={bookGen} onStop={stopBookGeneration} />
      <JobBlock label="批量摘要中" state={summaryGen} onStop={stopSummaries} />
      <div className="ws-list">
        <Spin spinning={p.loading}>
          {!p.loading && chapters.length === 0
            ? empty()
            : groupByVolume(chapters).map((g) => {
                const shut = collapsed.has(g.volume);
                return (
                  <div key={g.volume} className="ws-group" data-testid="volume-group" data-volume={g.volume}>
                    <div className="ws-group-head" onClick={() => toggle(g.volume)}>
                      {shut ? <RightOutlined /> : <DownOutlined />}
                      <span className="ws-group-name">{g.volume ? g.volume : '未分卷'}</span>
                      <button
                        className="ws-icon-button"
                        aria-label="在此卷新建章节"
                        onClick={(e) => {
                          e.stopPropagation();
                          p.onNew(g.volume);
                        }}
                      >
                        <PlusOutlined />
                      </button>
                    </div>
                    {shut
                      ? null
                      : g.chapters.map((c) => (
                          <Dropdown key={c.id} trigger={['contextMenu']} menu={menu(c)}>
                            <div
                              className={`ws-chapter${c.id === openId ? ' open' : ''}`}
                              data-testid="chapter-row"
                              data-chapter-id={c.id}
                              onClick={() => p.onOpen(c)}
                            >
                              <span className="ws-chapter-title">{c.title}</span>
                              {c.id === openId ? <span className="chip ws-writing">写作中</span> : null}
                              <Dropdown trigger={['click']} menu={menu(c)}>
                                <button
                                  className="ws-icon-button ws-more"
                                  title="章节操作"
                                  aria-label="章节操作"
                                  onClick={(e) => e.stopPropagation()}
                                >
                                  <EllipsisOutlined />
                                </button>
                              </Dropdown>
                            </div>
                          </Dropdown>
                        ))}
                  </div>
                );
              })}
        </Spin>
      </div>
    </aside>
  );
}
