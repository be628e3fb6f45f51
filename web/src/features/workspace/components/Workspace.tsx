import { memo, useCallback, useDeferredValue, useEffect, useMemo, useReducer, useRef, useState, type ComponentType } from 'react';
import { Empty, Spin } from 'antd';
import { useNavigate } from 'react-router';
import type { Project } from '../../../api/types';
import { isFree } from '../../../api/contentTypes';
import { useChapterStore, type ChapterMeta } from '../../../store/chapter';
import { useBookGenStore, useSummaryGenStore } from '../../../store/progress';
import { useViewStore } from '../../../store/view';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { ChapterDialog } from './ChapterDialog';
import { useEditorValue } from './ChapterEditor';
import { ChapterSidebar, type ChapterAction } from './ChapterSidebar';
import { ChapterEditorModel } from '../model';
import { hasStoryboard, useWorkspaceSlots, workspaceSlotsPending, type AssistantPanelProps } from '../../../slots/workspace';
import { StyleDialog } from './StyleDialog';
import { VersionHistoryDrawer } from './VersionHistoryDrawer';
import { applyViewMemory, loadChapters, stopSummary, submitChapterDialog, summarizeChapter } from '../actions';
import { initialWorkspace, newChapterTitle, workspaceReducer } from '../logic';
import { useWorkspaceConfirms } from './workspaceConfirms';
import { ChapterMain } from './ChapterMain';
import './workspace.css';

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
  const [page, dispatch] = useReducer(workspaceReducer<ChapterMeta>, undefined, initialWorkspace<ChapterMeta>);
  const { loading, dialog } = page;
  const { confirmDelete, confirmBookGen, confirmSummaries } = useWorkspaceConfirms(model, project.id, navigate);
  const free = isFree(project.content_type);
  const slots = useWorkspaceSlots();
  const storyboard = hasStoryboard() && editorView === 'storyboard';

  useEffect(() => model.attach(), [model]);

  useEffect(() => applyViewMemory(project), [project]);

  // A new work starts from an empty list; the same work keeps its open chapter.
  useEffect(() => {
    const store = useChapterStore.getState();
    if (store.chapters.some((c) => c.project_id !== project.id)) store.clear();
    dispatch({ type: 'set', fields: { loading: true } });
    loadChapters(project.id, undefined, undefined, { shared: true }).finally(() => dispatch({ type: 'set', fields: { loading: false } }));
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
  const openChapter = async (c: ChapterMeta) => {
    if (c.id === useChapterStore.getState().currentChapterId) return;
    const slow = setTimeout(() => dispatch({ type: 'set', fields: { switching: true } }), 200);
    try {
      await model.leave();
    } finally {
      clearTimeout(slow);
      dispatch({ type: 'set', fields: { switching: false } });
    }
    useChapterStore.getState().setCurrentChapter(c);
  };

  const openDialog = (chapter: ChapterMeta | null, volume?: string) => {
    const open = useChapterStore.getState().currentChapter;
    dispatch({
      type: 'openDialog',
      chapter,
      title: chapter ? chapter.title : newChapterTitle(chapters.length, free),
      volume: chapter ? (chapter.volume ?? '') : (volume ?? open?.volume ?? ''),
    });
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
    if (page.summaries.some((r) => r.chapterId === c.id)) return;
    if (c.id === model.getState().chapterId) await model.flush();
    const run = { chapterId: c.id, title: c.title, requestId: '' };
    const started = (requestId: string) => dispatch({ type: 'summaryStarted', run: Object.assign(run, { requestId }) });
    await summarizeChapter(c, started, navigate);
    dispatch({ type: 'summaryEnded', requestId: run.requestId });
  };

  const onAction = (c: ChapterMeta, a: ChapterAction) => {
    if (a === 'edit') openDialog(c);
    else if (a === 'below') openDialog(null, c.volume ?? '');
    else if (a === 'summary') void summarizeOne(c);
    else confirmDelete(c);
  };

  const sidebar = !focus && !(storyboard && current) && (
    <ChapterSidebar
      project={project}
      loading={loading}
      beforeSwitch={() => model.flush()}
      onOpen={openChapter}
      onAction={onAction}
      summaries={page.summaries}
      onStopSummary={stopSummary}
      onNew={(v) => openDialog(null, v)}
      onStyle={() => dispatch({ type: 'style', open: true })}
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
        {page.switching ? (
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
            onHistory={() => dispatch({ type: 'set', fields: { historyOpen: true } })}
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
      <VersionHistoryDrawer open={page.historyOpen} onClose={() => dispatch({ type: 'set', fields: { historyOpen: false } })} model={model} />
      <ChapterDialog
        key={dialog.n}
        state={dialog}
        free={free}
        chapters={chapters}
        onSubmit={submitDialog}
        onClose={() => dispatch({ type: 'closeDialog' })}
      />
      <StyleDialog key={`style-${page.styleN}`} open={page.styleOpen} project={project} onClose={() => dispatch({ type: 'style', open: false })} />
    </div>
  );
}
