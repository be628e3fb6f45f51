import { useEffect, useRef, useState } from 'react';
import { Alert, App, Button, Input, Select, Spin, Switch, Tooltip } from 'antd';
import { EditOutlined, LoadingOutlined, MenuUnfoldOutlined, RedoOutlined, SendOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { useChatProviders } from '../../../hooks/useChatProviders';
import { usePainted } from '../../../hooks/usePainted';
import { contentType } from '../../../api/contentTypes';
import type { AssistantPanelProps } from '../../../slots/workspace';
import { useChapterStore } from '../../../store/chapter';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { usePreferencesStore } from '../../../store/preferences';
import {
  adoptOutput,
  reportAiError,
  characterNames,
  checkChapter,
  repairChapter,
  runChapter,
  runSnippet,
  snapshotBeforeRepair,
  stopRun,
  worldTerms,
  type CheckKind,
} from '../actions';
import {
  NO_CHAPTER_WARNING,
  SNIPPET_ACTIONS,
  adoptLabel,
  failureNotice,
  heldText,
  reviewAsConflicts,
  selectionHint,
  shownProviderId,
  type ConflictItem,
  type ReviewItem,
} from '../logic';
import { STOPPED, useAiOutputStore } from '../store';
import { CandidatesLauncher } from './CandidatesLauncher';
import { ConsistencyModal, ReviewModal, findingsShown, useFindings, type Findings } from './FindingsModal';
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
  const [action, setAction] = useState<string>('续写');
  const [instruction, setInstruction] = useState('');
  const [chosen, setChosen] = useState<number | null>(null);
  const [characters, setCharacters] = useState<string[]>([]);
  const [terms, setTerms] = useState<string[]>([]);
  const outRef = useRef<HTMLDivElement>(null);
  const review = useFindings<ReviewItem>();
  const consistency = useFindings<ConflictItem>();
  const [snapshotting, setSnapshotting] = useState(false);
  // Narrow windows fold the panel into a strip; this opens it over the editor.
  const [expanded, setExpanded] = useState(false);

  useEffect(() => {
    let live = true;
    setCharacters([]);
    setTerms([]);
    characterNames(projectId).then((n) => live && setCharacters(n), () => {});
    worldTerms(projectId).then((n) => live && setTerms(n), () => {});
    return () => {
      live = false;
    };
  }, [projectId]);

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
    setInstruction('');
    setAction(a);
  };

  const wholeChapter = () => {
    if (runChapter({ projectId, chapterId, instruction, providerId: chosen, autoRevise, action }, navigate, place))
      setInstruction('');
  };

  /** Opens a findings modal at once and fills it; a failure closes it again. */
  const check = <T,>(findings: Findings<T>, kind: CheckKind) => {
    if (review.loading || consistency.loading) return;
    const load = checkChapter(kind, projectId, chapterId, editorText().content);
    if (!load) return;
    const run = findings.start();
    load.then(
      (items) => findings.finish(run, items as T[]),
      (e) => {
        if (findings.abort(run)) reportError(e);
      },
    );
  };
  const reportError = (e: unknown) => reportAiError(e, navigate);

  const snapshot = async () => {
    if (chapterId === null) return;
    setSnapshotting(true);
    await snapshotBeforeRepair(chapterId, navigate);
    setSnapshotting(false);
  };

  const repair = (conflicts: ConflictItem[]) => {
    if (!repairChapter({ projectId, chapterId, conflicts, providerId: chosen, action }, navigate, place)) return;
    review.close();
    consistency.close();
  };

  const regenerate = () => {
    if (mine && slot.mode === 'chapter') wholeChapter();
    else snippet(action);
  };

  const adopt = () => {
    // Once the text is in the editor, a panel opened over it makes way.
    const run = () =>
      adoptOutput({ chapterId, content: editorText().content, onInsert, onReplace, onReplaceSelection }, navigate).then(() => {
        if (useAiOutputStore.getState().workspace.output === '') setExpanded(false);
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
  const checksBlocked = busy || noChapter || review.loading || consistency.loading;

  return (
    <aside className={`ai-panel${expanded ? ' expanded' : ''}`} data-testid="ai-panel">
      <div className="ai-strip">
        <Tooltip title="展开 AI 创作助手" placement="left">
          <button
            type="button"
            className="ai-strip-button"
            aria-label="展开 AI 创作助手"
            aria-expanded={expanded}
            onClick={() => setExpanded(true)}
          >
            <EditOutlined />
            <span>助手</span>
          </button>
        </Tooltip>
        {running ? <Spin size="small" indicator={<LoadingOutlined spin />} /> : output.trim() ? <i className="ai-strip-dot" /> : null}
      </div>
      <header className="ai-head" {...dragRegionHandlers()}>
        <EditOutlined />
        <span>AI 创作助手</span>
        <Tooltip title="收起">
          <Button
            className="ai-fold"
            type="text"
            size="small"
            aria-label="收起 AI 创作助手"
            icon={<MenuUnfoldOutlined />}
            onClick={() => setExpanded(false)}
          />
        </Tooltip>
      </header>
      <div className="ai-panel-body">
      {held ? (
        <Alert
          className="ai-held"
          data-testid="ai-held"
          type="info"
          showIcon
          title={heldText(slot.holder)}
          action={
            <Button size="small" danger onClick={stopRun}>
              停止
            </Button>
          }
        />
      ) : null}
      <div className="ai-actions">
        {SNIPPET_ACTIONS.map((a) => (
          <Button
            key={a}
            size="small"
            type={a === action ? 'primary' : 'default'}
            disabled={busy}
            onClick={() => snippet(a)}
          >
            {a}
          </Button>
        ))}
        <Tooltip title="本面板 AI 用的模型/供应商（可按场景切换，如写作用 DeepSeek）">
          <Select
            className="ai-provider"
            size="small"
            variant="borderless"
            style={{ width: 96 }}
            placeholder="未配置"
            notFoundContent="未配置聊天供应商"
            value={shownProviderId(chat, chosen)}
            options={chat.map((p) => ({ value: p.id, label: p.name }))}
            onChange={(v) => setChosen(v)}
          />
        </Tooltip>
      </div>
      <div className="ai-hint">{selectionHint(selectedText)}</div>
      <div className="ai-buttons">
        <Tooltip title={held ? heldText(slot.holder) : noChapter ? NO_CHAPTER_WARNING : '基于本章章纲与设定，一键流式生成整章'}>
          <Button size="small" disabled={busy || noChapter} onClick={wholeChapter}>
            生成整章
          </Button>
        </Tooltip>
        {type.hasStoryBible ? (
          <>
            <Tooltip title={held ? heldText(slot.holder) : noChapter ? NO_CHAPTER_WARNING : '对照设定集与前文，审校本章（设定冲突/衔接/润色）'}>
              <Button size="small" disabled={checksBlocked} onClick={() => check(review, 'review')}>
                AI 审校
              </Button>
            </Tooltip>
            <Tooltip
              title={
                held
                  ? heldText(slot.holder)
                  : noChapter
                  ? NO_CHAPTER_WARNING
                  : '自动冲突检测：只查正文与设定集的硬冲突（人物外貌/能力/世界观/时间线），定位违反了哪条设定'
              }
            >
              <Button
                size="small"
                disabled={checksBlocked}
                onClick={() => check(consistency, 'consistency')}
              >
                一致性检查
              </Button>
            </Tooltip>
          </>
        ) : null}
      </div>
      {type.hasProductCard && onAdoptCandidate ? (
        <CandidatesLauncher
          projectId={projectId}
          chapterId={chapterId}
          chapterTitle={chapterTitle}
          productId={project?.product_id ?? null}
          instruction={instruction}
          onAdopt={onAdoptCandidate}
        />
      ) : null}
      {type.hasProductCard ? <UsageBox projectId={projectId} /> : null}
      {type.hasStoryBible ? (
        <Tooltip title="开启后：整章 / 一键生成全本完成时，自动跑一致性检查，发现与设定集的硬冲突就自动回炉修订一次（最多 1 轮）。更稳但更慢、更费 token（每章约多 1~2 次 AI 调用）。">
          <label className="ai-revise">
            <Switch
              size="small"
              checked={autoRevise}
              disabled={busy}
              onChange={(on) => usePreferencesStore.getState().setAutoRevise(on)}
            />
            <span>
              生成后自动校对回炉{autoRevise ? '（开）' : '（关）'}
            </span>
          </label>
        </Tooltip>
      ) : null}
      <div className="ai-bible">
        <div className="ai-bible-title">
          已带入设定
          {characters.length + terms.length > 0 ? (
            <Tooltip title="续写/润色时会自动带入这些设定，保持人物与世界观一致">
              <span className="ai-badge">自动</span>
            </Tooltip>
          ) : null}
        </div>
        {characters.length + terms.length > 0 ? (
          <div className="ai-chips">
            {characters.slice(0, 8).map((n, i) => (
              <span key={`c${i}`} className="ai-chip">
                {n}
              </span>
            ))}
            {terms.slice(0, 6).map((n, i) => (
              <span key={`w${i}`} className="ai-chip world">
                {n}
              </span>
            ))}
          </div>
        ) : (
          <div className="ai-muted">
            {project
              ? '该作品暂无设定，去「设定集」添加角色/世界观，AI 会自动带入'
              : '建好设定集后，AI 续写会自动带入角色/世界观保持一致'}
          </div>
        )}
      </div>
      <div className="ai-output" ref={outRef} data-testid="ai-output">
        {running ? (
          <div className="ai-running">
            <Spin size="small" indicator={<LoadingOutlined spin />} /> 正在生成 · {slot.mode === 'chapter' ? '整章' : slot.action}
            <Button className="ai-stop" size="small" danger data-testid="ai-stop" onClick={stopRun}>
              停止
            </Button>
          </div>
        ) : null}
        {notice ? (
          <Alert
            className="ai-failure"
            data-testid="ai-failure"
            type={partial ? 'warning' : slot.error === STOPPED ? 'info' : 'error'}
            showIcon
            title={notice.title}
            description={notice.text ?? undefined}
          />
        ) : null}
        {output || running ? (
          <div className={`ai-text${partial ? ' partial' : ''}`} data-testid="ai-text">
            {output}
            {running ? <span className="ai-caret" /> : null}
          </div>
        ) : notice ? null : (
          <div className="ai-muted ai-empty">
            选择「续写 / 润色 / 扩写 / 卡文」或「生成整章」，AI 将基于当前章节与设定流式创作
          </div>
        )}
      </div>
      <footer className="ai-foot">
        <div className="ai-foot-row">
          <Button
            type={partial ? 'default' : 'primary'}
            size="small"
            disabled={output.trim() === '' || busy}
            onClick={adopt}
          >
            {adoptLabel(mine ? slot.mode : 'snippet', partial)}
          </Button>
          <Tooltip title="重新生成">
            <Button size="small" aria-label="重新生成" icon={<RedoOutlined />} disabled={busy} onClick={regenerate} />
          </Tooltip>
        </div>
        <Input
          size="small"
          placeholder="补充要求，如：节奏快一点…"
          value={instruction}
          onChange={(e) => setInstruction(e.target.value)}
          onPressEnter={regenerate}
          suffix={<SendOutlined className="ai-send" aria-label="发送" onClick={regenerate} />}
        />
      </footer>
      </div>
      <ReviewModal
        {...findingsShown(review, busy)}
        snapshotting={snapshotting}
        onSnapshot={() => void snapshot()}
        onRepair={() => repair(reviewAsConflicts(review.items))}
      />
      <ConsistencyModal
        {...findingsShown(consistency, busy)}
        onRepair={() => repair(consistency.items)}
      />
    </aside>
  );
}
