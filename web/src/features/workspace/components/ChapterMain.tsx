import { useEffect, useMemo } from 'react';
import { Button, Segmented, Select, Spin, Tooltip } from 'antd';
import { CompressOutlined, ExpandOutlined, HistoryOutlined, LeftOutlined, LoadingOutlined, RightOutlined } from '@ant-design/icons';
import type { Project } from '../../../api/types';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { contentType } from '../../../api/contentTypes';
import { features } from '../../../lib/features';
import { hasStoryboard, useWorkspaceSlots } from '../../../slots/workspace';
import { useChapterStore, type ChapterMeta } from '../../../store/chapter';
import { useViewStore } from '../../../store/view';
import { neighbours } from '../logic';
import type { ChapterEditorModel } from '../model';
import { ChapterEditor, EditModeSwitch, EditorTitle, SaveStatusChip, useEditorValue, WordCount } from './ChapterEditor';

interface MainProps {
  project: Project;
  model: ChapterEditorModel;
  free: boolean;
  storyboard: boolean;
  layout: string;
  openChapter(c: ChapterMeta): Promise<void>;
  onHistory(): void;
  roomForWindowButtons: boolean;
}

/** Whether a dialog, drawer, menu or popup is showing: Escape is theirs then. */
function overlayShown(): boolean {
  const open = document.querySelectorAll('.ant-modal-wrap, .ant-drawer-open, .ant-select-dropdown, .ant-dropdown, .ant-popover');
  return [...open].some((el) => el.getClientRects().length > 0 && getComputedStyle(el).display !== 'none' && getComputedStyle(el).visibility !== 'hidden');
}

/** Escape leaves focus mode unless something above the page takes it. */
function useLeaveFocusOnEscape(focus: boolean) {
  useEffect(() => {
    if (!focus) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented || e.isComposing || overlayShown()) return;
      if (useViewStore.getState().sidebarCollapsed) useViewStore.getState().toggleSidebar();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [focus]);
}

/** The open chapter: its header with the view switches, the editor or storyboard, and the footer. */
export function ChapterMain({ project, model, free, storyboard, layout, openChapter, onHistory, roomForWindowButtons }: MainProps) {
  const chapters = useChapterStore((s) => s.chapters);
  const current = useChapterStore((s) => s.currentChapter)!;
  const focus = useViewStore((s) => s.sidebarCollapsed);
  const summarizing = useEditorValue(model, (s) => s.summarizing);
  const { prev, next } = useMemo(() => neighbours(chapters, current.id), [chapters, current.id]);
  const options = useMemo(() => chapters.map((c) => ({ value: c.id, label: c.title || '未命名章节' })), [chapters]);
  const slots = useWorkspaceSlots();
  const showBoard = hasStoryboard();
  const Studio = slots.StoryboardStudio;
  const List = slots.StoryboardList;
  const ProductBar = slots.ProductBindingBar;
  const Badge = slots.ComplianceBadge;
  // The setters alone: the whole store would render the chapter again on every change of the current shot.
  const setEditorView = useViewStore((s) => s.setEditorView);
  const setStoryboardLayout = useViewStore((s) => s.setStoryboardLayout);
  const toggleSidebar = useViewStore((s) => s.toggleSidebar);
  useLeaveFocusOnEscape(focus);

  const step = (c: ChapterMeta | null, dir: '上一章' | '下一章') => (
    <Tooltip title={c ? `${dir}：${c.title}` : dir === '上一章' ? '已是第一章' : '已是最后一章'}>
      <Button
        type="text"
        size="small"
        className={c ? undefined : 'ws-step-off'}
        icon={dir === '上一章' ? <LeftOutlined /> : undefined}
        onClick={() => c && void openChapter(c)}
      >
        {dir}
        {dir === '下一章' ? <RightOutlined /> : null}
      </Button>
    </Tooltip>
  );

  let body;
  if (storyboard) {
    const board = { projectId: project.id, chapterId: current.id, artStyle: project.art_style ?? '' };
    body =
      current.project_id !== project.id ? (
        <Spin className="ws-center" />
      ) : layout === 'list' && List ? (
        <div className="ws-board-list">
          <List key={current.id} {...board} />
        </div>
      ) : Studio ? (
        <Studio key={current.id} {...board} />
      ) : null;
  } else {
    body = (
      <div className="ws-editor">
        <ChapterEditor model={model} free={free} />
      </div>
    );
  }

  return (
    <>
      <header className={`ws-main-head${roomForWindowButtons ? ' room' : ''}`} {...dragRegionHandlers()}>
        {storyboard ? (
          <Tooltip title="切换章节">
            <Select
              size="small"
              style={{ minWidth: 140, maxWidth: 240 }}
              value={current.id}
              options={options}
              onChange={(id) => {
                const c = chapters.find((x) => x.id === id);
                if (c) void openChapter(c);
              }}
            />
          </Tooltip>
        ) : null}
        <EditorTitle model={model} free={free} />
        {showBoard ? (
          <Segmented
            size="small"
            value={storyboard ? 'storyboard' : 'content'}
            options={[
              { label: free ? '脚本（可选）' : '正文', value: 'content' },
              { label: '分镜', value: 'storyboard' },
            ]}
            onChange={(v) => setEditorView(String(v))}
          />
        ) : null}
        {storyboard ? (
          <Segmented
            size="small"
            value={layout}
            options={[
              { label: '编排', value: 'studio' },
              { label: '列表', value: 'list' },
            ]}
            onChange={(v) => setStoryboardLayout(String(v))}
          />
        ) : null}
        <EditModeSwitch model={model} hidden={storyboard} />
        <SaveStatusChip model={model} />
        <Tooltip title="专注模式">
          <Button
            type="text"
            size="small"
            aria-label="专注模式"
            icon={focus ? <CompressOutlined /> : <ExpandOutlined />}
            onClick={() => toggleSidebar()}
          />
        </Tooltip>
      </header>
      {storyboard && contentType(project.content_type).hasProductCard && (ProductBar || Badge) ? (
        <div className="ws-product-bar">
          {ProductBar ? <ProductBar project={project} maxWidth={360} /> : null}
          {Badge ? <Badge projectId={project.id} productId={project.product_id ?? null} openChapter={openChapter} /> : null}
        </div>
      ) : null}
      <div className="ws-body">{body}</div>
      <footer className="ws-foot">
        <WordCount model={model} free={free} />
        {current.summary ? (
          <Tooltip title={current.summary}>
            <span className="ws-summary">摘要：{current.summary}</span>
          </Tooltip>
        ) : null}
        <span className="ws-foot-right">
          {step(prev, '上一章')}
          {step(next, '下一章')}
          {!free && features.aiWriting ? (
            <Tooltip title="AI 生成本章摘要（用于前文脉络索引，长篇上下文更准）">
              <Button
                type="text"
                size="small"
                icon={summarizing ? <LoadingOutlined /> : undefined}
                aria-label={summarizing ? '停止生成摘要' : undefined}
                onClick={() => void model.summarize()}
              >
                {summarizing ? '停止' : current.summary ? '更新摘要' : '生成摘要'}
              </Button>
            </Tooltip>
          ) : null}
          <Tooltip title="查看历史版本 / 对比 / 回滚">
            <Button type="text" size="small" icon={<HistoryOutlined />} onClick={onHistory}>
              历史版本
            </Button>
          </Tooltip>
        </span>
      </footer>
    </>
  );
}
