import { ReloadOutlined } from '@ant-design/icons';
import { Alert, Button, Spin, Switch, Tag, Tooltip } from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { aiApi, cancelAiRequest, complianceApi, newRequestId, usageApi } from '../../../api/commands';
import { errorCode, errorText, handleProviderNotConfigured } from '../../../api/errors';
import type { FactAiHint, FactCheckReport, FactItem, FactReviewResult, UsageSummary } from '../../../api/types';
import { DroppedList } from './DroppedList';
import { UsageNotes } from '../../../components/UsageNotes';
import { useChapterStore, type ChapterMeta } from '../../../store/chapter';
import { findingNavigation, type FindingPlace } from '../actions';
import {
  FACT_STATUSES,
  FACT_STATUS_META,
  aiHintKey,
  factCategoryLabel,
  factItemKey,
  groupFactItems,
  staleNotice,
  usageDelta,
  usageLine,
  type UsageDelta,
} from '../logic';
import { rememberDisclaimer, rememberedDisclaimer, useComplianceStore } from '../store';
import type { DrawerScope } from './DrawerScope';

interface Props {
  projectId: number;
  productId: number | null;
  scope: DrawerScope;
  chatReady: boolean;
  openChapter?: (c: ChapterMeta) => void | Promise<void>;
}

type Usage = { delta: UsageDelta } | { unknown: true } | null;

function readUsage(projectId: number): Promise<UsageSummary | null> {
  return usageApi.getUsageSummary({ project_id: projectId, kind: 'fact_check' }).catch(() => null);
}

/** "事实核对": every claim of the scope looked up in the bound product's data. */
export function FactCheckPanel({ projectId, productId, scope, chatReady, openChapter }: Props) {
  const version = useComplianceStore((s) => s.version);
  const chapters = useChapterStore((s) => s.chapters);
  const navigate = useNavigate();
  const [report, setReport] = useState<FactCheckReport | null>(null);
  const [madeFor, setMadeFor] = useState<{ scope: string; version: number }>({ scope: '', version: 0 });
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [showFound, setShowFound] = useState(false);
  const [focused, setFocused] = useState<string | null>(null);
  const [limitsOpen, setLimitsOpen] = useState(false);
  const [ai, setAi] = useState<FactReviewResult['ai'] | null>(null);
  const [usage, setUsage] = useState<Usage>(null);
  const [aiFailed, setAiFailed] = useState(false);
  const [aiRunning, setAiRunning] = useState(false);
  const [aiError, setAiError] = useState<string | null>(null);
  const [droppedOpen, setDroppedOpen] = useState(false);
  const seq = useRef(0);
  const aiRequest = useRef<string | null>(null);
  const alive = useRef(true);
  const nav = useMemo(
    () => findingNavigation({ switchChapter: (c) => openChapter?.(c), showProduct: () => navigate('/products'), productId }),
    [openChapter, navigate, productId],
  );

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (aiRequest.current) cancelAiRequest(aiRequest.current);
    };
  }, []);

  // A report for another scope keeps its rules' result but not its AI hints.
  const lastScope = useRef(scope.key);
  useEffect(() => {
    if (lastScope.current === scope.key) return;
    lastScope.current = scope.key;
    if (!report) return;
    setAi(null);
    setUsage(null);
  }, [scope.key, report]);

  const accept = (r: FactCheckReport) => {
    setReport(r);
    rememberDisclaimer(r.disclaimer, r.limitations);
    setMadeFor({ scope: scope.key, version: useComplianceStore.getState().version });
  };

  const check = async () => {
    const mine = ++seq.current;
    setRunning(true);
    setError(null);
    try {
      const r = await complianceApi.checkFacts(scope.argument);
      if (mine !== seq.current || !alive.current) return;
      accept(r);
      setAi(null);
      setUsage(null);
      setAiError(null);
    } catch (e) {
      if (mine === seq.current && alive.current) setError(errorText(e));
    } finally {
      if (mine === seq.current && alive.current) setRunning(false);
    }
  };

  const review = async () => {
    if (aiRequest.current) return;
    setAi(null);
    setUsage(null);
    setDroppedOpen(false);
    setAiError(null);
    setAiFailed(false);
    setAiRunning(true);
    const id = newRequestId();
    aiRequest.current = id;
    const measure = async (before: UsageSummary | null) => {
      const after = await readUsage(projectId);
      const delta = usageDelta(before, after);
      if (alive.current) setUsage(delta ? { delta } : { unknown: true });
    };
    try {
      const before = await readUsage(projectId);
      if (!alive.current) return;
      try {
        const result = await aiApi.aiReviewFacts({ scope: scope.argument }, id);
        // Stopped meanwhile: the reply is dropped.
        if (aiRequest.current !== id) return;
        await measure(before);
        if (!alive.current) return;
        seq.current++;
        setRunning(false);
        accept(result.report);
        setAi(result.ai);
      } catch (e) {
        if (!alive.current || aiRequest.current !== id || errorCode(e) === 'CANCELLED') return;
        if (handleProviderNotConfigured(e, navigate)) return;
        setAiError(`AI 复核失败：${errorText(e)}`);
        setAiFailed(true);
        await measure(before);
      }
    } finally {
      // A stopped review has ended already; a newer one may be running.
      if (aiRequest.current === id) {
        aiRequest.current = null;
        if (alive.current) setAiRunning(false);
      }
    }
  };

  /**
   * "停止": cancels the review and ends it at once; the back end drops the
   * request's transfer, and a reply already on its way is dropped.
   */
  const stopReview = () => {
    const id = aiRequest.current;
    if (!id) return;
    aiRequest.current = null;
    cancelAiRequest(id);
    setAiRunning(false);
  };

  const locate = (key: string, place: FindingPlace) => {
    setFocused(key);
    void nav.locate(place);
  };

  const chapterPrefix = (kind: string, chapterId: number | null) => {
    if (kind !== 'shot' || chapterId === null) return '';
    const c = chapters.find((x) => x.id === chapterId);
    return c ? `「${c.title || '未命名章节'}」` : '';
  };

  const memory = report ? { disclaimer: report.disclaimer, limitations: report.limitations } : rememberedDisclaimer();
  const stale = report ? staleNotice(madeFor, scope.key, version) : null;
  const groups = report ? groupFactItems(report.items, showFound) : [];
  const shownCount = groups.reduce((n, g) => n + g.items.length, 0);

  const itemCard = (i: FactItem) => {
    const key = factItemKey(i);
    const meta = FACT_STATUS_META[i.status];
    return (
      <div
        key={key}
        data-card-key={key}
        className={`cp-card fc-card${focused === key ? ' cp-card-focused' : ''}`}
        style={{ borderLeftColor: meta.color }}
        onClick={() => locate(key, i)}
      >
        <div className="cp-card-head">
          <span className="cp-sev" style={{ color: meta.color, borderColor: meta.color }}>
            {meta.label}
          </span>
          <b>{i.matched}</b>
          <Tag>{factCategoryLabel(i.category)}</Tag>
          <span className="cp-card-tools">
            <Button size="small" type="link" onClick={(e) => (e.stopPropagation(), locate(key, i))}>
              定位
            </Button>
          </span>
        </div>
        <div className="cp-muted">
          {chapterPrefix(i.target_kind, i.chapter_id)}
          {i.label}
        </div>
        <div className="cp-context">
          …{i.before}
          <mark style={{ background: 'color-mix(in srgb, var(--ant-color-warning, #faad14) 30%, transparent)' }}>{i.matched}</mark>
          {i.after}…
        </div>
        {i.reading ? <div className="cp-muted">读作：{i.reading}</div> : null}
        {i.note ? <div className="cp-muted">{i.note}</div> : null}
        {i.basis ? <div className="cp-muted">资料出处：{i.basis}</div> : null}
      </div>
    );
  };

  const hintCard = (h: FactAiHint, index: number) => {
    const key = aiHintKey(h, index);
    return (
      <div
        key={key}
        className={`cp-card fc-card${focused === key ? ' cp-card-focused' : ''}`}
        style={{ borderLeftColor: 'var(--ant-color-primary, #1677ff)' }}
        onClick={() => locate(key, { ...h, matched: h.quote })}
      >
        <b>「{h.quote}」</b>
        <div className="cp-muted">
          {chapterPrefix(h.target_kind, h.chapter_id)}
          {h.label}
        </div>
        <div>{h.reason}</div>
      </div>
    );
  };

  const aiSection =
    productId === null ? (
      <div className="cp-note">作品未绑定商品，没有可比对的商品资料，不提供 AI 复核。</div>
    ) : (
      <div className="cp-empty fc-ai">
        <div className="cp-import-row">
          <Tooltip title={chatReady ? '把范围内的文字与商品资料发给 AI，补充规则抓不到的说法（点了才调用）' : '需配置对话供应商'}>
            <Button size="small" loading={aiRunning} disabled={!chatReady} onClick={() => void review()}>
              AI 复核
            </Button>
          </Tooltip>
          {aiRunning ? (
            <Button size="small" danger onClick={stopReview}>
              停止
            </Button>
          ) : null}
          <span className="cp-muted">{chatReady ? '结果只作补充提示，不改变上面的规则结论' : '需配置对话供应商'}</span>
        </div>
        {aiError !== null ? <Alert type="warning" showIcon title={aiError} /> : null}
        {ai ? (
          <>
            <div className="cp-group">
              AI 补充提示{ai.status === 'done' ? `（${ai.hints.length} 条）` : ''}
            </div>
            {ai.note ? <div className="cp-note">{ai.note}</div> : null}
            {ai.hints.map(hintCard)}
            <DroppedList
              label={`已剔除 ${ai.dropped.length} 条（引文对不上原文等），查看原因`}
              items={ai.dropped.map((d) => ({ text: d.quote, reason: d.reason }))}
              open={droppedOpen}
              onToggle={() => setDroppedOpen((o) => !o)}
            />
          </>
        ) : null}
        {usage ? (
          <div className="cp-note">
            {usageLine('delta' in usage ? usage.delta : null, aiFailed)} <UsageNotes />
          </div>
        ) : null}
      </div>
    );

  return (
    <div className="cp-panel" data-testid="fact-check-panel">
      <div className="cp-disclaimer fc-disclaimer">
        {memory ? (
          <>
            <div>{memory.disclaimer}</div>
            <Button size="small" type="link" className="cp-basis-toggle" onClick={() => setLimitsOpen((o) => !o)}>
              已知局限（{memory.limitations.length} 条）
            </Button>
            {limitsOpen ? (
              <ol className="fc-limits">
                {memory.limitations.map((l) => (
                  <li key={l}>{l}</li>
                ))}
              </ol>
            ) : null}
          </>
        ) : (
          '免责说明与已知局限随核对结果一起给出，点「开始核对」后显示在这里。'
        )}
      </div>
      <div className="cp-row">
        {scope.switcher}
        {report ? (
          <span className="cp-row-end cp-switch">
            <Switch size="small" checked={showFound} onChange={setShowFound} aria-label="显示资料中有对应的" /> 显示资料中有对应的
          </span>
        ) : null}
      </div>
      <div className="cp-row">
        <Button
          size="small"
          type={report ? 'default' : 'primary'}
          icon={report ? <ReloadOutlined spin={running} /> : undefined}
          loading={!report && running}
          onClick={() => void check()}
        >
          {report ? '重新核对' : '开始核对'}
        </Button>
        <span className="cp-muted">范围：{scope.label}（离线比对，不发网络请求）</span>
      </div>
      <div className="cp-list">
        {error !== null ? <Alert type="error" showIcon title="核对失败" description={error} /> : null}
        {!report && error === null && !running ? (
          <div className="cp-empty">
            {`把${scope.label}的口播 / 对白、文字卡与章节正文里的数字、百分比、价格、外文品牌和「检测 / 认证 / 专利」类说法， 逐条到所绑商品的资料（名称、品牌、价格文案、参数、启用卖点及其依据）里找对应，找不到的标「未找到依据」。`}
          </div>
        ) : null}
        {!report && running ? <Spin className="cp-spin" /> : null}
        {report ? (
          <>
            {stale ? <Alert type="info" showIcon title={stale} /> : null}
            <div className="cp-counts">
              <span>
                已检查 {report.scanned.chars} 字{report.scanned.shots > 0 ? `、${report.scanned.shots} 镜` : ''}
                {report.product ? `；比对商品「${report.product.name}」的 ${report.sources} 条资料` : ''}
              </span>
              {FACT_STATUSES.filter((s) => s === 'unsupported' || report.summary[s] > 0).map((s) => (
                <span key={s} className="cp-count">
                  <i className="cp-dot" style={{ background: FACT_STATUS_META[s].color }} />
                  {FACT_STATUS_META[s].label} {report.summary[s]}
                </span>
              ))}
            </div>
            {!report.product ? (
              <Alert
                type="info"
                showIcon
                title="作品没有绑定商品（或所绑商品已删除）：所有说法都标「无商品资料可比对」"
                description="绑定商品后再核对，才能逐条找资料里的对应。"
              />
            ) : null}
            {report.truncated ? (
              <Alert
                type="warning"
                showIcon
                title={`仅列出前 ${report.items.length} 条，共 ${report.total_items} 条；缩小到当前章 / 当前镜可看到其余的`}
              />
            ) : null}
            {report.items.length === 0 ? (
              <div className="cp-note">
                没有抽取到可核对的说法（数字、百分比、价格、外文品牌、检测 / 认证类说法），这不代表文案里没有需要核对的内容。
              </div>
            ) : shownCount === 0 ? (
              <div className="cp-note">
                抽取到的 {report.items.length} 条说法都在商品资料里写了同样的内容（已隐藏，打开「显示资料中有对应的」可查看）。
              </div>
            ) : null}
            {groups.map((g) => (
              <div key={g.category} data-fact-group={g.category}>
                <div className="cp-group">
                  {g.label}（{g.items.length}）
                </div>
                {g.items.map(itemCard)}
              </div>
            ))}
          </>
        ) : null}
        {aiSection}
      </div>
    </div>
  );
}
