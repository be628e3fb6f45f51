import { useEffect, useMemo, useRef, useState } from 'react';
import { App, Button, Checkbox, Empty, Segmented, Select, Spin, Tooltip } from 'antd';
import { CompressOutlined, ExpandOutlined, HistoryOutlined, LeftOutlined, RightOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { aiApi, chapterApi } from '../../../api/commands';
import { errorText, handleProviderNotConfigured } from '../../../api/errors';
import type { Chapter, Project } from '../../../api/types';
import { contentType, isFree } from '../../../lib/contentTypes';
import { features } from '../../../lib/features';
import { useChapterStore } from '../../../store/chapter';
import { usePreferencesStore } from '../../../store/preferences';
import { useBookGenStore, useSummaryGenStore } from '../../../store/progress';
import { useViewStore } from '../../../store/view';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { ChapterDialog, type ChapterDialogState } from './ChapterDialog';
import { ChapterEditor, EditModeSwitch, EditorTitle, SaveStatusChip, useEditor } from './ChapterEditor';
import { ChapterSidebar, type ChapterAction } from './ChapterSidebar';
import { ChapterEditorModel, countChars } from '../model';
import { hasStoryboard, workspaceSlots } from '../../../slots/workspace';
import { StyleDialog } from './StyleDialog';
import { VersionHistoryDrawer } from './VersionHistoryDrawer';
import { applyViewMemory, loadChapters, neighbours, newChapterTitle, submitChapterDialog } from '../logic';
import './workspace.css';

const CLOSED_DIALOG: ChapterDialogState = { open: false, chapter: null, title: '', volume: '', n: 0 };

/** One work's chapters, the open chapter's editor and its history. */
export function Workspace({ project }: { project: Project }) {
  const { message, modal } = App.useApp();
  const navigate = useNavigate();
  const [model] = useState(() => new ChapterEditorModel({ navigate }));
  const editor = useEditor(model);
  const chapters = useChapterStore((s) => s.chapters);
  const current = useChapterStore((s) => s.currentChapter);
  const editorView = useViewStore((s) => s.editorView);
  const layout = useViewStore((s) => s.storyboardLayout);
  const focus = useViewStore((s) => s.sidebarCollapsed);
  const bookRunning = useBookGenStore((s) => s.running);
  const bookCurrent = useBookGenStore((s) => s.current);
  const sumRunning = useSummaryGenStore((s) => s.running);
  const sumCurrent = useSummaryGenStore((s) => s.current);
  const [loading, setLoading] = useState(false);
  const [dialog, setDialog] = useState<ChapterDialogState>(CLOSED_DIALOG);
  const [styleOpen, setStyleOpen] = useState(false);
  const [styleN, setStyleN] = useState(0);
  const [historyOpen, setHistoryOpen] = useState(false);
  const free = isFree(project.content_type);
  const storyboard = hasStoryboard() && editorView === 'storyboard';

  useEffect(() => model.attach(), [model]);

  useEffect(() => applyViewMemory(project), [project]);

  // A new work starts from an empty list; the same work keeps its open chapter.
  useEffect(() => {
    const store = useChapterStore.getState();
    if (store.chapters.some((c) => c.project_id !== project.id)) store.clear();
    setLoading(true);
    loadChapters(project.id).finally(() => setLoading(false));
  }, [project.id]);

  // Background jobs write chapters: read the list again at each step (the
  // first run is the load above).
  const jobSeen = useRef(false);
  const projectId = useRef(project.id);
  projectId.current = project.id;
  useEffect(() => {
    if (!jobSeen.current) {
      jobSeen.current = true;
      return;
    }
    void loadChapters(projectId.current);
  }, [bookRunning, bookCurrent, sumRunning, sumCurrent]);

  const openChapter = async (c: Chapter) => {
    if (c.id === useChapterStore.getState().currentChapterId) return;
    await model.leave();
    useChapterStore.getState().setCurrentChapter(c);
  };

  const openDialog = (chapter: Chapter | null, volume?: string) => {
    const open = useChapterStore.getState().currentChapter;
    setDialog((d) => ({
      open: true,
      chapter,
      title: chapter ? chapter.title : newChapterTitle(chapters.length, free),
      volume: chapter ? (chapter.volume ?? '') : (volume ?? open?.volume ?? ''),
      n: d.n + 1,
    }));
  };

  const submitDialog = async (title: string, volume: string) => {
    await model.flush();
    const s = model.getState();
    const id = await submitChapterDialog({
      chapter: dialog.chapter,
      projectId: project.id,
      title,
      volume,
      defaultTitle: newChapterTitle(chapters.length, free),
      editor: { chapterId: s.chapterId, body: s.body },
    });
    const editedOther = dialog.chapter !== null && dialog.chapter.id !== s.chapterId;
    await loadChapters(project.id, editedOther ? undefined : id);
  };

  const summarizeOne = async (c: Chapter) => {
    if (c.id === model.getState().chapterId) await model.flush();
    try {
      const summary = await chapterApi.aiSummarizeChapter(c.id);
      useChapterStore.getState().patchChapter(c.id, { summary: summary ?? '' });
      message.success(`已生成「${c.title}」摘要`);
    } catch (e) {
      if (!handleProviderNotConfigured(e, navigate)) message.error(errorText(e));
    }
  };

  const confirmDelete = (c: Chapter) => {
    modal.confirm({
      title: `删除章节「${c.title}」？`,
      content: '将移入回收站（软删除）。',
      okText: '删除',
      okButtonProps: { danger: true },
      cancelText: '取消',
      onOk: async () => {
        // The chapter goes to the recycle bin with its latest text.
        if (c.id === model.getState().chapterId) await model.flush();
        try {
          await chapterApi.deleteChapter(c.id);
        } catch (e) {
          message.error(errorText(e));
          return;
        }
        await loadChapters(project.id);
        message.success('已删除');
      },
    });
  };

  const onAction = (c: Chapter, a: ChapterAction) => {
    if (a === 'edit') openDialog(c);
    else if (a === 'below') openDialog(null, c.volume ?? '');
    else if (a === 'summary') void summarizeOne(c);
    else confirmDelete(c);
  };

  const startBookGen = () => {
    const choice = { skipFailed: false, autoRevise: usePreferencesStore.getState().autoRevise };
    modal.confirm({
      title: '一键生成全本',
      width: 520,
      content: (
        <div className="ws-confirm">
          <p>
            将为所有「有章纲、正文为空」的章节逐章生成正文（已写好的章不动）。逐章调用 AI、按章数计费、整本耗时较长；生成期间可随时点「停止」。失败 / 中断的章再次点此会自动从断点续写。
          </p>
          <Checkbox onChange={(e) => (choice.skipFailed = e.target.checked)}>
            某章失败时跳过该章继续（默认失败即停；跳过会让后续章缺失该章上下文，连贯性可能下降）
          </Checkbox>
          <Checkbox defaultChecked={choice.autoRevise} onChange={(e) => (choice.autoRevise = e.target.checked)}>
            生成后自动校对回炉（每章检出与设定集的硬冲突就自动修订一次，更稳但更慢、更费 token）
          </Checkbox>
        </div>
      ),
      okText: '开始生成',
      cancelText: '取消',
      onOk: async () => {
        usePreferencesStore.getState().setAutoRevise(choice.autoRevise);
        await model.flush();
        try {
          await aiApi.generateAllChapters(project.id, choice.skipFailed, choice.autoRevise);
          message.success('已开始后台生成全本，可继续其他操作');
        } catch (e) {
          if (!handleProviderNotConfigured(e, navigate)) message.error(errorText(e));
        }
      },
    });
  };

  const startSummaries = () => {
    modal.confirm({
      title: '批量生成摘要',
      content:
        '将为所有「有正文、还没摘要」的章节逐章生成 1-2 句摘要（已有摘要的章自动跳过）。摘要供 AI 续写/审校时作前文脉络索引、长篇更连贯。逐章调用 AI、按章数计费；生成期间可随时点「停止」。',
      okText: '开始生成',
      cancelText: '取消',
      onOk: async () => {
        await model.flush();
        try {
          await aiApi.summarizeAllChapters(project.id);
          message.success('已开始后台批量生成摘要，可继续其他操作');
        } catch (e) {
          if (!handleProviderNotConfigured(e, navigate)) message.error(errorText(e));
        }
      },
    });
  };

  const sidebar = !focus && !(storyboard && current) && (
    <ChapterSidebar
      project={project}
      loading={loading}
      beforeSwitch={() => model.flush()}
      onOpen={openChapter}
      onAction={onAction}
      onNew={(v) => openDialog(null, v)}
      onStyle={() => {
        setStyleN((n) => n + 1);
        setStyleOpen(true);
      }}
      onBookGen={startBookGen}
      onSummaries={startSummaries}
    />
  );

  const Assistant = workspaceSlots.AssistantPanel;
  const showAssistant = !!Assistant && !free && !storyboard && !focus;
  const selected = editor.body.slice(editor.selection.start, editor.selection.end);

  return (
    <div className="workspace" data-testid="workspace">
      {sidebar}
      <section className="ws-main">
        {current ? (
          <ChapterMain
            project={project}
            model={model}
            free={free}
            storyboard={storyboard}
            layout={layout}
            openChapter={openChapter}
            onHistory={() => setHistoryOpen(true)}
            roomForWindowButtons={free || storyboard || !showAssistant}
          />
        ) : (
          <div className="ws-center" {...dragRegionHandlers()}>
            {loading ? <Spin /> : <Empty description={free ? '从左侧选择或新建分镜集' : '从左侧选择或新建章节开始写作'} />}
          </div>
        )}
      </section>
      {showAssistant && Assistant ? (
        <Assistant
          content={editor.body}
          selectedText={selected}
          selection={editor.selection}
          projectId={project.id}
          chapterId={editor.chapterId}
          {...model.ops()}
        />
      ) : null}
      <VersionHistoryDrawer open={historyOpen} onClose={() => setHistoryOpen(false)} model={model} />
      <ChapterDialog
        key={dialog.n}
        state={dialog}
        free={free}
        chapters={chapters}
        onSubmit={submitDialog}
        onClose={() => setDialog((d) => ({ ...d, open: false }))}
      />
      <StyleDialog key={`style-${styleN}`} open={styleOpen} project={project} onClose={() => setStyleOpen(false)} />
    </div>
  );
}

interface MainProps {
  project: Project;
  model: ChapterEditorModel;
  free: boolean;
  storyboard: boolean;
  layout: string;
  openChapter(c: Chapter): Promise<void>;
  onHistory(): void;
  roomForWindowButtons: boolean;
}

function ChapterMain({ project, model, free, storyboard, layout, openChapter, onHistory, roomForWindowButtons }: MainProps) {
  const chapters = useChapterStore((s) => s.chapters);
  const current = useChapterStore((s) => s.currentChapter)!;
  const focus = useViewStore((s) => s.sidebarCollapsed);
  const editor = useEditor(model);
  const { prev, next } = useMemo(() => neighbours(chapters, current.id), [chapters, current.id]);
  const words = countChars(editor.body);
  const showBoard = hasStoryboard();
  const Studio = workspaceSlots.StoryboardStudio;
  const List = workspaceSlots.StoryboardList;
  const ProductBar = workspaceSlots.ProductBindingBar;
  const Badge = workspaceSlots.ComplianceBadge;
  const view = useViewStore();

  const step = (c: Chapter | null, dir: '上一章' | '下一章') => (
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
              options={chapters.map((c) => ({ value: c.id, label: c.title || '未命名章节' }))}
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
            onChange={(v) => view.setEditorView(String(v))}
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
            onChange={(v) => view.setStoryboardLayout(String(v))}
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
            onClick={() => view.toggleSidebar()}
          />
        </Tooltip>
      </header>
      {storyboard && contentType(project.content_type).hasProductCard && (ProductBar || Badge) ? (
        <div className="ws-product-bar">
          {ProductBar ? <ProductBar project={project} maxWidth={360} /> : null}
          {Badge ? <Badge projectId={project.id} productId={project.product_id ?? null} /> : null}
        </div>
      ) : null}
      <div className="ws-body">{body}</div>
      <footer className="ws-foot">
        <span data-testid="chapter-words">
          {free ? '脚本' : '本章'} {words.toLocaleString('zh-CN')} 字
        </span>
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
              <Button type="text" size="small" loading={editor.summarizing} onClick={() => void model.summarize()}>
                {current.summary ? '更新摘要' : '生成摘要'}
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
