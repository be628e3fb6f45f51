import { useEffect, useRef, useState } from 'react';
import { App, Button, Input, Select, Spin, Switch, Tooltip } from 'antd';
import { EditOutlined, LoadingOutlined, RedoOutlined, ReloadOutlined, SendOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { aiApi, bibleApi, chapterApi, providerApi, usageApi } from '../../../api/commands';
import { errorText, handleProviderNotConfigured } from '../../../api/errors';
import { refreshOnFocus } from '../../../hooks/useEvent';
import { UsageNotes } from '../../../components/UsageNotes';
import { contentType } from '../../../lib/contentTypes';
import { useAiOutputStore } from '../store';
import { useCandidatesStore } from '../store';
import { useChapterStore } from '../../../store/chapter';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { usePreferencesStore } from '../../../store/preferences';
import { useProviderStore } from '../../../store/provider';
import { dragRegionHandlers } from '../../../components/WindowControls';
import type { AssistantPanelProps } from '../../../slots/workspace';
import { CandidatesLauncher } from './CandidatesLauncher';
import { ConsistencyModal, ReviewModal } from './FindingsModal';
import {
  BUSY_WARNING,
  NO_CHAPTER_WARNING,
  SNIPPET_ACTIONS,
  chapterRequest,
  checkRefusal,
  planAdopt,
  planSnippet,
  reviewAsConflicts,
  reviseRequest,
  selectionHint,
  shownProviderId,
  usageLine,
  type ConflictItem,
  type ReviewItem,
  type UsageTotal,
} from '../logic';
import './aiPanel.css';

interface Named {
  name?: string;
  term?: string;
}

/** The workspace's right-hand AI writing assistant. */
export function AiAssistantPanel(props: AssistantPanelProps) {
  const { content, selectedText, selection, projectId, chapterId, onInsert, onReplace, onReplaceSelection, onAdoptCandidate } =
    props;
  const { message } = App.useApp();
  const navigate = useNavigate();
  const project = useCurrentWorkStore((s) => s.currentProject);
  const type = contentType(project?.content_type);
  const providers = useProviderStore((s) => s.providers);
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

  useEffect(() => {
    if (useProviderStore.getState().providers.length > 0) return;
    providerApi
      .listProviders()
      .then((p) => useProviderStore.getState().setProviders(p ?? []))
      .catch(() => {});
  }, []);

  useEffect(() => {
    let live = true;
    setCharacters([]);
    setTerms([]);
    const names = (list: unknown[], key: keyof Named) =>
      list.map((x) => String((x as Named)[key] ?? '')).filter((s) => s !== '');
    bibleApi.listCharacters(projectId).then((l) => live && setCharacters(names(l ?? [], 'name')), () => {});
    bibleApi.listWorldbuilding(projectId).then((l) => live && setTerms(names(l ?? [], 'term')), () => {});
    return () => {
      live = false;
    };
  }, [projectId]);

  const mine = slot.chapterId !== null && slot.chapterId === chapterId;
  const output = mine ? slot.output : '';
  const running = mine && slot.generating;

  useEffect(() => {
    const el = outRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [output, running]);

  const report = (e: unknown) => {
    if (!handleProviderNotConfigured(e, navigate)) message.error(errorText(e));
  };

  const takeInstruction = () => {
    const t = instruction;
    setInstruction('');
    return t;
  };

  const runSnippet = (a: string) => {
    if (useAiOutputStore.getState().workspace.generating) return void message.warning(BUSY_WARNING);
    const plan = planSnippet({
      action: a,
      content,
      selectedText,
      selection,
      instruction,
      providerId: chosen,
      projectId,
      chapterId,
    });
    if ('warning' in plan) return void message.warning(plan.warning);
    takeInstruction();
    setAction(a);
    const store = useAiOutputStore.getState();
    store.startWorkspace({ mode: 'snippet', action: a, reviseRange: plan.reviseRange, chapterId });
    aiApi.aiGenerate(plan.request).catch((e) => {
      useAiOutputStore.getState().failWorkspace();
      report(e);
    });
  };

  const runChapter = () => {
    if (useAiOutputStore.getState().workspace.generating) return void message.warning(BUSY_WARNING);
    if (chapterId === null) return void message.warning(NO_CHAPTER_WARNING);
    const request = chapterRequest(projectId, chapterId, takeInstruction(), chosen, autoRevise);
    useAiOutputStore.getState().startWorkspace({ mode: 'chapter', action, reviseRange: null, chapterId });
    aiApi.aiGenerateChapter(request).catch((e) => {
      useAiOutputStore.getState().failWorkspace();
      report(e);
    });
  };

  /** Opens a findings modal at once and fills it; a failure closes it again. */
  const runCheck = <T,>(findings: Findings<T>, load: (request: Record<string, unknown>) => Promise<unknown[]>) => {
    if (review.loading || consistency.loading) return;
    const refusal = checkRefusal(chapterId, content);
    if (refusal) return void message.warning(refusal);
    const run = findings.start();
    load({ project_id: projectId, chapter_id: chapterId }).then(
      (items) => findings.finish(run, (items ?? []) as T[]),
      (e) => {
        if (findings.abort(run)) report(e);
      },
    );
  };

  const snapshot = async () => {
    if (chapterId === null) return;
    setSnapshotting(true);
    try {
      await chapterApi.snapshotChapter(chapterId, 'ai_revise');
      message.success('已存为版本，可放心据建议修改（历史版本里可回滚）');
    } catch (e) {
      report(e);
    } finally {
      setSnapshotting(false);
    }
  };

  const repair = (conflicts: ConflictItem[]) => {
    if (useAiOutputStore.getState().workspace.generating) return void message.warning(BUSY_WARNING);
    if (chapterId === null) return void message.warning(NO_CHAPTER_WARNING);
    if (conflicts.length === 0) return;
    review.close();
    consistency.close();
    useAiOutputStore.getState().startWorkspace({ mode: 'chapter', action, reviseRange: null, chapterId });
    aiApi.aiReviseChapter(reviseRequest(projectId, chapterId, conflicts, chosen)).then(
      (text) => {
        useAiOutputStore.getState().finishWorkspace(text ?? '');
        message.success('修复稿已生成，请在下方查看，确认后点「采纳为整章」替换正文');
      },
      (e) => {
        useAiOutputStore.getState().failWorkspace();
        report(e);
      },
    );
  };

  const regenerate = () => {
    if (mine && slot.mode === 'chapter') runChapter();
    else runSnippet(action);
  };

  const adopt = async () => {
    const plan = planAdopt(slot, !!onReplaceSelection);
    if (!plan || chapterId === null) return;
    if (plan.kind === 'replace') {
      // A whole-chapter replacement keeps the text it replaces as a version first.
      if (content.trim() !== '') {
        try {
          await chapterApi.snapshotChapter(chapterId, 'ai_revise');
        } catch (e) {
          report(e);
          return;
        }
      }
      await onReplace(plan.text);
    } else if (plan.kind === 'selection') {
      onReplaceSelection(plan.text, plan.range);
    } else {
      onInsert(plan.text);
    }
    message.success(plan.toast);
    useAiOutputStore.getState().clearWorkspace();
  };

  const chat = providers.filter((p) => p.kind === 'chat');
  const busy = slot.generating;
  const noChapter = chapterId === null;
  const checksBlocked = busy || noChapter || review.loading || consistency.loading;

  return (
    <aside className="ai-panel" data-testid="ai-panel">
      <header className="ai-head" {...dragRegionHandlers()}>
        <EditOutlined />
        <span>AI 创作助手</span>
      </header>
      <div className="ai-actions">
        {SNIPPET_ACTIONS.map((a) => (
          <Button
            key={a}
            size="small"
            type={a === action ? 'primary' : 'default'}
            disabled={busy}
            onClick={() => runSnippet(a)}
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
            value={shownProviderId(providers, chosen)}
            options={chat.map((p) => ({ value: p.id, label: p.name }))}
            onChange={(v) => setChosen(v)}
          />
        </Tooltip>
      </div>
      <div className="ai-hint">{selectionHint(selectedText)}</div>
      <div className="ai-buttons">
        <Tooltip title={noChapter ? NO_CHAPTER_WARNING : '基于本章章纲与设定，一键流式生成整章'}>
          <Button size="small" disabled={busy || noChapter} onClick={runChapter}>
            生成整章
          </Button>
        </Tooltip>
        {type.hasStoryBible ? (
          <>
            <Tooltip title={noChapter ? NO_CHAPTER_WARNING : '对照设定集与前文，审校本章（设定冲突/衔接/润色）'}>
              <Button size="small" disabled={checksBlocked} onClick={() => runCheck(review, aiApi.aiReviewChapter)}>
                AI 审校
              </Button>
            </Tooltip>
            <Tooltip
              title={
                noChapter
                  ? NO_CHAPTER_WARNING
                  : '自动冲突检测：只查正文与设定集的硬冲突（人物外貌/能力/世界观/时间线），定位违反了哪条设定'
              }
            >
              <Button
                size="small"
                disabled={checksBlocked}
                onClick={() => runCheck(consistency, aiApi.aiCheckConsistency)}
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
          </div>
        ) : null}
        {output || running ? (
          <div className="ai-text" data-testid="ai-text">
            {output}
            {running ? <span className="ai-caret" /> : null}
          </div>
        ) : (
          <div className="ai-muted ai-empty">
            选择「续写 / 润色 / 扩写 / 卡文」或「生成整章」，AI 将基于当前章节与设定流式创作
          </div>
        )}
      </div>
      <footer className="ai-foot">
        <div className="ai-foot-row">
          <Button type="primary" size="small" disabled={output.trim() === '' || busy} onClick={() => void adopt()}>
            {mine && slot.mode === 'chapter' ? '采纳为整章' : '采纳插入'}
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
      <ReviewModal
        open={review.open}
        loading={review.loading}
        items={review.items}
        streaming={busy}
        onClose={review.close}
        snapshotting={snapshotting}
        onSnapshot={() => void snapshot()}
        onRepair={() => repair(reviewAsConflicts(review.items))}
      />
      <ConsistencyModal
        open={consistency.open}
        loading={consistency.loading}
        items={consistency.items}
        streaming={busy}
        onClose={consistency.close}
        onRepair={() => repair(consistency.items)}
      />
    </aside>
  );
}

interface Findings<T> {
  open: boolean;
  loading: boolean;
  items: T[];
  /** Opens the modal loading; the number names this run for `finish`. */
  start(): number;
  finish(run: number, items: T[]): void;
  /** Closes the modal when that run is still the one shown; true then. */
  abort(run: number): boolean;
  close(): void;
}

/** The state of one findings modal; the list lives only while the panel is mounted. */
function useFindings<T>(): Findings<T> {
  const [open, setOpen] = useState(false);
  const [loading, setLoading] = useState(false);
  const [items, setItems] = useState<T[]>([]);
  // An answer that arrives after its modal was closed and opened again is not shown.
  const run = useRef(0);
  return {
    open,
    loading,
    items,
    start: () => {
      setItems([]);
      setLoading(true);
      setOpen(true);
      return ++run.current;
    },
    finish: (n, list) => {
      if (n !== run.current) return;
      setItems(list);
      setLoading(false);
    },
    abort: (n) => {
      if (n !== run.current) return false;
      run.current++;
      setOpen(false);
      setLoading(false);
      return true;
    },
    close: () => {
      run.current++;
      setOpen(false);
      setLoading(false);
    },
  };
}

/** Per-work AI usage of product works; only the newest answer is shown. */
function UsageBox({ projectId }: { projectId: number }) {
  const [total, setTotal] = useState<UsageTotal | null>(null);
  const [failed, setFailed] = useState(false);
  const [loading, setLoading] = useState(false);
  const seq = useRef(0);
  const load = () => {
    const n = ++seq.current;
    setLoading(true);
    usageApi.getUsageSummary({ project_id: projectId }).then(
      (s) => {
        if (n !== seq.current) return;
        setLoading(false);
        const t = (s as { total?: UsageTotal } | null)?.total;
        if (t) {
          setTotal(t);
          setFailed(false);
        } else setFailed(true);
      },
      () => {
        if (n !== seq.current) return;
        setLoading(false);
        setFailed(true);
      },
    );
  };
  refreshOnFocus(load);
  const shown = useRef(projectId);
  useEffect(() => {
    if (shown.current === projectId) return;
    shown.current = projectId;
    setTotal(null);
    setFailed(false);
    load();
  }, [projectId]);
  // Candidate runs are counted: read again once one ends.
  const candidates = useCandidatesStore((s) => s.status);
  useEffect(() => {
    if (candidates === 'finished' || candidates === 'error') load();
  }, [candidates]);

  let text = '读取中…';
  if (total) text = usageLine(total);
  else if (failed) text = '暂时读取失败，点刷新重试';
  return (
    <div className="ai-usage" data-testid="ai-usage">
      <div className="ai-usage-head">
        <span>本作品 AI 用量（估算）</span>
        <Tooltip title="刷新">
          <ReloadOutlined spin={loading} aria-label="刷新" onClick={load} />
        </Tooltip>
        <UsageNotes />
      </div>
      <div className="ai-usage-line">{text}</div>
    </div>
  );
}
