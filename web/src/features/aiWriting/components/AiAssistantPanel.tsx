import { useEffect, useReducer, useRef } from 'react';
import { App } from 'antd';
import { useNavigate } from 'react-router';
import { useChatProviders } from '../../../hooks/useChatProviders';
import { usePainted } from '../../../hooks/usePainted';
import { contentType } from '../../../api/contentTypes';
import type { AssistantPanelProps } from '../../../slots/workspace';
import { useChapterStore } from '../../../store/chapter';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { usePreferencesStore } from '../../../store/preferences';
import {
  adoptOutput,
  closeCheck,
  loadBibleChips,
  repairChapter,
  runChapter,
  runCheck,
  runSnippet,
  snapshotBeforeRepair,
  stopRun,
} from '../actions';
import { INITIAL_PANEL, adoptLabel, failureNotice, findingsToRepair, panelReducer, type CheckKind } from '../logic';
import { useAiOutputStore } from '../store';
import { CandidatesLauncher } from './CandidatesLauncher';
import { ConsistencyModal, ReviewModal, findingsShown } from './FindingsModal';
import { ActionRow, AiStrip, BibleChips, CheckButtons, HeldNote, OutputArea, PanelFooter, PanelHead, ReviseSwitch } from './PanelParts';
import { UsageBox } from './UsageBox';
import './aiPanel.css';

/**
 * The workspace's right-hand AI writing assistant. It comes a frame after the
 * workspace, in the place kept for it, so that opening a work shows the
 * chapter's text first.
 */
export function AiAssistantPanel(props: AssistantPanelProps) {
  const painted = usePainted();
  return painted ? <Panel {...props} /> : <aside className="ai-panel" aria-hidden />;
}

function Panel(props: AssistantPanelProps) {
  const { editorText, selectedText, projectId, chapterId, onInsert, onReplace, onReplaceSelection, onAdoptCandidate } = props;
  const navigate = useNavigate();
  const { modal } = App.useApp();
  const project = useCurrentWorkStore((s) => s.currentProject);
  const type = contentType(project?.content_type);
  const chat = useChatProviders();
  const slot = useAiOutputStore((s) => s.workspace);
  const autoRevise = usePreferencesStore((s) => s.autoRevise);
  const chapterTitle = useChapterStore((s) =>
    s.currentChapter && s.currentChapter.id === chapterId ? s.currentChapter.title : '',
  );
  const [state, dispatch] = useReducer(panelReducer, INITIAL_PANEL);
  const { action, instruction, chosen, findings } = state;
  const outRef = useRef<HTMLDivElement>(null);

  useEffect(() => loadBibleChips(projectId, dispatch), [projectId]);

  // Leaving the workspace closes a findings modal too, and ends the check it waits for.
  const shownFindings = useRef(findings);
  shownFindings.current = findings;
  useEffect(() => () => closeCheck(shownFindings.current, () => {}), []);

  const mine = slot.chapterId !== null && slot.chapterId === chapterId;
  const output = mine ? slot.output : '';
  const running = mine && slot.generating;
  // A run of another chapter or work holds the one output: say which.
  const held = slot.generating && !mine;
  const place = { workTitle: project?.title ?? '', chapterTitle };
  const notice = mine && !running ? failureNotice(slot) : null;
  // A run that broke off left only the text before the break.
  const partial = notice !== null && output.trim() !== '';

  useEffect(() => {
    const el = outRef.current;
    // Nothing to follow yet: reading the height would lay out the page early.
    if (el && output) el.scrollTop = el.scrollHeight;
  }, [output, running]);

  const snippet = (a: string) => {
    const { content, selection } = editorText();
    const selected = content.slice(selection.start, selection.end);
    const input = { action: a, content, selectedText: selected, selection, instruction, providerId: chosen, projectId, chapterId };
    if (!runSnippet(input, navigate, place)) return;
    dispatch({ type: 'set', fields: { instruction: '', action: a } });
  };

  const wholeChapter = () => {
    if (runChapter({ projectId, chapterId, instruction, providerId: chosen, autoRevise, action }, navigate, place))
      dispatch({ type: 'set', fields: { instruction: '' } });
  };

  const check = (kind: CheckKind) => {
    if (findings.loading) return;
    runCheck(kind, { projectId, chapterId, content: editorText().content, providerId: chosen }, dispatch, navigate);
  };
  const closeFindings = () => closeCheck(findings, dispatch);

  const repair = () => {
    const conflicts = findingsToRepair(findings);
    if (!repairChapter({ projectId, chapterId, conflicts, providerId: chosen, action }, navigate, place)) return;
    dispatch({ type: 'checkClosed' });
  };

  const regenerate = () => {
    if (mine && slot.mode === 'chapter') wholeChapter();
    else snippet(action);
  };

  const adopt = () => {
    // Once the text is in the editor, a panel opened over it makes way.
    const run = () =>
      adoptOutput({ chapterId, content: editorText().content, onInsert, onReplace, onReplaceSelection }, navigate).then(() => {
        if (useAiOutputStore.getState().workspace.output === '') dispatch({ type: 'set', fields: { expanded: false } });
      });
    if (!partial) return void run();
    modal.confirm({
      title: '采纳不完整的内容？',
      content:
        slot.mode === 'chapter'
          ? '这段内容在中断处被截断，采纳后会替换本章正文（原正文先存为版本）。'
          : '这段内容在中断处被截断，采纳后会写入正文。',
      okText: '仍然采纳',
      cancelText: '取消',
      onOk: run,
    });
  };

  const busy = slot.generating;
  const noChapter = chapterId === null;

  return (
    <aside className={`ai-panel${state.expanded ? ' expanded' : ''}`} data-testid="ai-panel">
      <AiStrip
        expanded={state.expanded}
        running={running}
        held={held}
        holder={slot.holder}
        hasOutput={output.trim() !== ''}
        onExpand={() => dispatch({ type: 'set', fields: { expanded: true } })}
      />
      <PanelHead onFold={() => dispatch({ type: 'set', fields: { expanded: false } })} />
      <div className="ai-panel-body">
        {held ? <HeldNote holder={slot.holder} onStop={stopRun} /> : null}
        <ActionRow
          action={action}
          busy={busy}
          providers={chat}
          chosen={chosen}
          selectedText={selectedText}
          onSnippet={snippet}
          onChoose={(id) => dispatch({ type: 'set', fields: { chosen: id } })}
        />
        <CheckButtons
          heldBy={held ? slot.holder : null}
          noChapter={noChapter}
          busy={busy}
          checksBlocked={busy || noChapter || findings.loading}
          withBible={type.hasStoryBible}
          onChapter={wholeChapter}
          onReview={() => check('review')}
          onConsistency={() => check('consistency')}
        />
        {type.hasProductCard && onAdoptCandidate ? (
          <CandidatesLauncher
            projectId={projectId}
            chapterId={chapterId}
            chapterTitle={chapterTitle}
            productId={project?.product_id ?? null}
            instruction={instruction}
            providerId={chosen}
            onAdopt={onAdoptCandidate}
          />
        ) : null}
        {type.hasProductCard ? <UsageBox projectId={projectId} /> : null}
        {type.hasStoryBible ? (
          <ReviseSwitch on={autoRevise} busy={busy} onChange={(on) => usePreferencesStore.getState().setAutoRevise(on)} />
        ) : null}
        <BibleChips characters={state.characters} terms={state.terms} hasWork={!!project} />
        <OutputArea outRef={outRef} running={running} slot={slot} output={output} notice={notice} partial={partial} onStop={stopRun} />
        <PanelFooter
          adoptLabel={adoptLabel(mine ? slot.mode : 'snippet', partial)}
          partial={partial}
          canAdopt={output.trim() !== ''}
          busy={busy}
          instruction={instruction}
          onAdopt={adopt}
          onRegenerate={regenerate}
          onInstruction={(text) => dispatch({ type: 'set', fields: { instruction: text } })}
        />
      </div>
      <ReviewModal
        {...findingsShown(findings, 'review', busy, closeFindings)}
        items={findings.review}
        snapshotting={state.snapshotting}
        onSnapshot={() => chapterId !== null && void snapshotBeforeRepair(chapterId, dispatch, navigate)}
        onRepair={repair}
      />
      <ConsistencyModal {...findingsShown(findings, 'consistency', busy, closeFindings)} items={findings.conflicts} onRepair={repair} />
    </aside>
  );
}
