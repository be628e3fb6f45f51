import { memo, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type ComponentType } from 'react';
import { App, Checkbox, Empty, Spin } from 'antd';
import { useNavigate } from 'react-router';
import type { Project } from '../../../api/types';
import { isFree } from '../../../api/contentTypes';
import { useChapterStore, type ChapterMeta } from '../../../store/chapter';
import { usePreferencesStore } from '../../../store/preferences';
import { useBookGenStore, useSummaryGenStore } from '../../../store/progress';
import { useViewStore } from '../../../store/view';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { ChapterDialog, type ChapterDialogState } from './ChapterDialog';
import { useEditorValue } from './ChapterEditor';
import { ChapterSidebar, type ChapterAction } from './ChapterSidebar';
import { ChapterEditorModel } from '../model';
import { hasStoryboard, useWorkspaceSlots, workspaceSlotsPending, type AssistantPanelProps } from '../../../slots/workspace';
import { StyleDialog } from './StyleDialog';
import { VersionHistoryDrawer } from './VersionHistoryDrawer';
import {
  applyViewMemory,
  deleteChapter,
  loadChapters,
  startBookGeneration,
  startSummaries,
  submitChapterDialog,
  summarizeChapter,
} from '../actions';
import { newChapterTitle } from '../logic';
import { ChapterMain } from './ChapterMain';
import './workspace.css';

const CLOSED_DIALOG: ChapterDialogState = { open: false, chapter: null, title: '', volume: '', n: 0 };

/**
 * The assistant panel reads the editor's text when one of its actions starts;
 * it renders again when the chapter or the selected text changes, not at each
 * keystroke.
 */
function AssistantHost({
  model,
  projectId,
  Panel,
}: {
  model: ChapterEditorModel;
  projectId: number;
  Panel: ComponentType<AssistantPanelProps>;
}) {
  const chapterId = useEditorValue(model, (s) => s.chapterId);
  const selectedText = useDeferredValue(useEditorValue(model, (s) => s.body.slice(s.selection.start, s.selection.end)));
  const ops = useMemo(() => model.ops(), [model]);
  const editorText = useCallback(() => {
    const s = model.getState();
    return { content: s.body, selection: s.selection };
  }, [model]);
  const Later = useMemo(() => memo(Panel), [Panel]);
  return <Later editorText={editorText} selectedText={selectedText} projectId={projectId} chapterId={chapterId} {...ops} />;
}

/** One work's chapters, the open chapter's editor and its history. */
export function Workspace({ project }: { project: Project }) {
  const { modal } = App.useApp();
  const navigate = useNavigate();
  const [model] = useState(() => new ChapterEditorModel({ navigate }));
  const chapters = useChapterStore((s) => s.chapters);
  const current = useChapterStore((s) => s.currentChapter);
  const editorView = useViewStore((s) => s.editorView);
  const layout = useViewStore((s) => s.storyboardLayout);
  const focus = useViewStore((s) => s.sidebarCollapsed);
  const bookRunning = useBookGenStore((s) => s.running);
  const bookCurrent = useBookGenStore((s) => s.current);
  const sumRunning = useSummaryGenStore((s) => s.running);
  const sumCurrent = useSummaryGenStore((s) => s.current);
  // Loading from the first render on: the load starts as the workspace mounts,
  // and a state set then would render it all again before its first frame.
  const [loading, setLoading] = useState(true);
  const [dialog, setDialog] = useState<ChapterDialogState>(CLOSED_DIALOG);
  const [styleOpen, setStyleOpen] = useState(false);
  const [styleN, setStyleN] = useState(0);
  const [historyOpen, setHistoryOpen] = useState(false);
  const free = isFree(project.content_type);
  const slots = useWorkspaceSlots();
  const storyboard = hasStoryboard() && editorView === 'storyboard';

  useEffect(() => model.attach(), [model]);

  useEffect(() => applyViewMemory(project), [project]);

  // A new work starts from an empty list; the same work keeps its open chapter.
  useEffect(() => {
    const store = useChapterStore.getState();
    if (store.chapters.some((c) => c.project_id !== project.id)) store.clear();
    setLoading(true);
    loadChapters(project.id, undefined, undefined, { shared: true }).finally(() => setLoading(false));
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

  // A switch that waits for a save under way shows that it waits.
  const [switching, setSwitching] = useState(false);
  const openChapter = async (c: ChapterMeta) => {
    if (c.id === useChapterStore.getState().currentChapterId) return;
    const slow = setTimeout(() => setSwitching(true), 200);
    try {
      await model.leave();
    } finally {
      clearTimeout(slow);
      setSwitching(false);
    }
    useChapterStore.getState().setCurrentChapter(c);
  };

  const openDialog = (chapter: ChapterMeta | null, volume?: string) => {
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

  const summarizeOne = async (c: ChapterMeta) => {
    if (c.id === model.getState().chapterId) await model.flush();
    await summarizeChapter(c, navigate);
  };

  const confirmDelete = (c: ChapterMeta) => {
    modal.confirm({
      title: `删除章节「${c.title}」？`,
      content: '将移入回收站（软删除）。',
      okText: '删除',
      okButtonProps: { danger: true },
      cancelText: '取消',
      onOk: async () => {
        // The chapter goes to the recycle bin with its latest text.
        if (c.id === model.getState().chapterId) await model.flush();
        await deleteChapter(c);
      },
    });
  };

  const onAction = (c: ChapterMeta, a: ChapterAction) => {
    if (a === 'edit') openDialog(c);
    else if (a === 'below') openDialog(null, c.volume ?? '');
    else if (a === 'summary') void summarizeOne(c);
    else confirmDelete(c);
  };

  const confirmBookGen = () => {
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
        await startBookGeneration(project.id, choice, navigate);
      },
    });
  };

  const confirmSummaries = () => {
    modal.confirm({
      title: '批量生成摘要',
      content:
        '将为所有「有正文、还没摘要」的章节逐章生成 1-2 句摘要（已有摘要的章自动跳过）。摘要供 AI 续写/审校时作前文脉络索引、长篇更连贯。逐章调用 AI、按章数计费；生成期间可随时点「停止」。',
      okText: '开始生成',
      cancelText: '取消',
      onOk: async () => {
        await model.flush();
        await startSummaries(project.id, navigate);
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
      onBookGen={confirmBookGen}
      onSummaries={confirmSummaries}
    />
  );

  const Assistant = slots.AssistantPanel;
  // The assistant's column is kept while its script is on its way, so that the editor does not shift when it comes.
  const pending = workspaceSlotsPending();
  const assistantLater = !Assistant && pending;
  const showAssistant = (!!Assistant || assistantLater) && !free && !storyboard && !focus;

  return (
    // Marked as loading until the late areas have filled their slots.
    <div className="workspace" data-testid="workspace" data-loaded={!pending}>
      {sidebar}
      <section className="ws-main">
        {switching ? (
          <div className="ws-switching" data-testid="ws-loading">
            <Spin />
          </div>
        ) : null}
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
      {showAssistant && Assistant ? <AssistantHost model={model} projectId={project.id} Panel={Assistant} /> : null}
      {showAssistant && !Assistant ? <aside className="ws-assistant-later" aria-hidden /> : null}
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
