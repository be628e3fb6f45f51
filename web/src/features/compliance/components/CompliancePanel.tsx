import { ReloadOutlined } from '@ant-design/icons';
import { Alert, Button, Input, Modal, Select, Spin, Switch, Tag, Tooltip } from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { complianceApi } from '../../../api/commands';
import { errorText } from '../../../api/errors';
import type { ComplianceFinding, ComplianceInfo, ComplianceMissing, ComplianceReport, ComplianceScope } from '../../../api/types';
import { latestRequests } from '../../../hooks/useLatestRequest';
import { useRefreshOnFocus } from '../../../hooks/useRefreshOnFocus';
import { feedback } from '../../../lib/feedback';
import type { ChapterMeta } from '../../../store/chapter';
import { findingNavigation } from '../actions';
import { FIELD_LABELS, LOST_NOTICE, ORIGIN_META, SEVERITIES, SEVERITY_META, ignoreKey, isFillableShotField } from '../logic';
import { pressLostAfterReport, useComplianceStore } from '../store';
import type { DrawerScope, PanelContext } from './DrawerScope';
import { LexiconDialog } from './LexiconDialog';
import { RewriteBlock } from './RewriteBlock';

export type { PanelContext };

export function findingKey(f: ComplianceFinding): string {
  return `${f.target_kind}:${f.target_id}:${f.field}:${f.utf16_start}:${f.entry_id}`;
}

function missingKey(m: ComplianceMissing): string {
  return `missing:${m.rule_id}:${m.target_kind}:${m.target_id}`;
}

function findingIgnoreKey(f: ComplianceFinding): string {
  return ignoreKey(f.target_kind, f.target_id, f.field, f.term);
}

/** How many findings of the report share each finding's word in its field. */
export function sameWordCounts(findings: readonly ComplianceFinding[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const f of findings) counts.set(findingIgnoreKey(f), (counts.get(findingIgnoreKey(f)) ?? 0) + 1);
  return counts;
}

function reasonText(info: ComplianceInfo | null, code: string): string {
  const r = info?.reason_codes.find((c) => c.code === code);
  return r ? `${r.article} ${r.label}`.trim() : code;
}

async function copy(text: string, done = '已复制') {
  try {
    await navigator.clipboard.writeText(text);
    feedback().message.success(done);
  } catch {
    feedback().message.error('复制失败，请手动选中复制');
  }
}

type IgnoreTarget = { finding: ComplianceFinding; count: number } | { missing: ComplianceMissing };

interface PanelProps {
  context: PanelContext;
  scope: DrawerScope;
  chatReady: boolean;
  openChapter?: (c: ChapterMeta) => void | Promise<void>;
}

/** Stores a change of the ignore list and says so; a failure shows as an error. True when it was stored. */
async function changeIgnores(change: () => Promise<unknown>, stored: string): Promise<boolean> {
  try {
    await change();
    feedback().message.success(stored);
    return true;
  } catch (e) {
    feedback().message.error(errorText(e));
    return false;
  }
}

/** The disclaimer, scope, counts and findings of one check. */
export function CompliancePanel({ context, scope: drawerScope, chatReady, openChapter }: PanelProps) {
  const work = context.kind === 'project';
  const focusRequest = useComplianceStore((s) => s.focusRequest);
  const version = useComplianceStore((s) => s.version);
  const info = useComplianceStore((s) => s.info);
  const navigate = useNavigate();
  const { chosen: scope, setChosen: setScope, effective, argument } = drawerScope;
  const [showIgnored, setShowIgnored] = useState(false);
  const [report, setReport] = useState<ComplianceReport | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [infoError, setInfoError] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [focused, setFocused] = useState<string | null>(null);
  const [ignoring, setIgnoring] = useState<IgnoreTarget | null>(null);
  const [lexiconOpen, setLexiconOpen] = useState(false);
  const latest = useMemo(() => latestRequests(), []);
  const listRef = useRef<HTMLDivElement>(null);

  const argKey = JSON.stringify(argument);

  const nav = useMemo(
    () =>
      findingNavigation({
        switchChapter: (c) => openChapter?.(c),
        showProduct: () => navigate('/products'),
      }),
    [openChapter, navigate],
  );

  const runCheck = () => {
    setLoading(true);
    latest(
      complianceApi.checkCompliance(JSON.parse(argKey) as ComplianceScope, work && showIgnored),
      (r) => {
        setLoading(false);
        setReport(r);
        setError(null);
      },
      (e) => {
        setLoading(false);
        setError(errorText(e));
      },
    );
  };
  const checkRef = useRef(runCheck);
  checkRef.current = runCheck;

  const readInfo = () =>
    complianceApi.getComplianceInfo().then(
      (i) => {
        useComplianceStore.getState().setInfo(i);
        setInfoError(null);
      },
      (e) => setInfoError(errorText(e)),
    );

  useEffect(() => void readInfo(), []);
  // A rewrite button pressed just before the list was rebuilt under the pointer never got its click.
  useEffect(() => {
    if (report && pressLostAfterReport(Date.now())) feedback().message.warning(LOST_NOTICE);
  }, [report]);
  useEffect(() => checkRef.current(), [argKey, showIgnored, version]);
  const focusTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useRefreshOnFocus(() => {
    clearTimeout(focusTimer.current);
    focusTimer.current = setTimeout(() => checkRef.current(), 150);
  });
  useEffect(() => () => clearTimeout(focusTimer.current), []);

  // A focus request shows the asked-for finding of a shot.
  useEffect(() => {
    if (!focusRequest || !report) return;
    useComplianceStore.getState().setFocusRequest(null);
    const ofShot = report.findings.filter((f) => f.target_kind === 'shot' && f.target_id === focusRequest.shotId);
    const found = ofShot.find((f) => f.field === focusRequest.field && f.term === focusRequest.term) ?? ofShot[0];
    if (!found) return;
    const key = findingKey(found);
    setExpanded((s) => new Set(s).add(key));
    setFocused(key);
    setTimeout(() => {
      listRef.current?.querySelector(`[data-card-key="${CSS.escape(key)}"]`)?.scrollIntoView({ block: 'nearest' });
    }, 50);
  }, [focusRequest, report]);
  useEffect(() => {
    if (focusRequest && focusRequest.scope !== scope && !report) setScope(focusRequest.scope);
  }, [focusRequest, scope, report, setScope]);

  const recheck = () => {
    void readInfo();
    useComplianceStore.getState().bumpVersion();
  };

  const afterIgnoreChange = () => {
    useComplianceStore.getState().bumpVersion();
    runCheck();
  };

  const undo = async (id: number) => {
    if (await changeIgnores(() => complianceApi.removeComplianceIgnore(id), '已撤销忽略')) afterIgnoreChange();
  };

  const locate = async (f: ComplianceFinding) => {
    setFocused(findingKey(f));
    if (context.kind === 'product') {
      if (f.target_kind === 'product' || f.target_kind === 'point') context.onLocate?.({ kind: f.target_kind, id: f.target_id, field: f.field });
      return;
    }
    const done = await nav.locate(f);
    if (!done && (f.target_kind === 'product' || f.target_kind === 'point') && context.productId !== null)
      nav.openProduct(context.productId);
  };

  const chip = async (f: ComplianceFinding, text: string) => {
    if (work && (await nav.fillSuggestion(f, text))) return;
    await copy(text);
  };

  const toggle = (key: string) =>
    setExpanded((s) => {
      const n = new Set(s);
      if (n.has(key)) n.delete(key);
      else n.add(key);
      return n;
    });

  const cut = !!report?.truncated;
  const counts = useMemo(() => sameWordCounts(report?.findings ?? []), [report]);
  const open = report?.findings.filter((f) => !f.ignored) ?? [];
  const ignored = report?.findings.filter((f) => f.ignored) ?? [];
  const openMissing = report?.missing.filter((m) => !m.ignored) ?? [];
  const ignoredMissing = report?.missing.filter((m) => m.ignored) ?? [];
  const scopeLabel = context.kind === 'product' ? '该商品的商品卡文案' : drawerScope.label;
  const disclaimer =
    report?.disclaimer || info?.disclaimer || (infoError ? `免责声明暂时读取失败（${infoError}），请点右上角刷新重试。` : '免责声明加载中…');

  const card = (f: ComplianceFinding) => {
    const key = findingKey(f);
    const meta = SEVERITY_META[f.severity];
    const n = counts.get(findingIgnoreKey(f)) ?? 1;
    const fillable = work && f.target_kind === 'shot' && isFillableShotField(f.field);
    return (
      <div
        key={key}
        data-card-key={key}
        className={`cp-card${focused === key ? ' cp-card-focused' : ''}`}
        style={{ borderLeftColor: meta.color }}
        onClick={() => void locate(f)}
      >
        <div className="cp-card-head">
          <span className="cp-sev" style={{ color: meta.color, borderColor: meta.color }}>
            {meta.label}
          </span>
          <b>{f.term}</b>
          <Tooltip title={ORIGIN_META[f.origin]?.hint}>
            <Tag>{ORIGIN_META[f.origin]?.label ?? f.origin}</Tag>
          </Tooltip>
          {n > 1 ? <span className="cp-muted">该字段内 {cut ? '至少 ' : ''}{n} 处</span> : null}
          <span className="cp-card-tools">
            <Button size="small" type="link" onClick={(e) => (e.stopPropagation(), void locate(f))}>
              定位
            </Button>
            {work ? (
              <Button size="small" type="link" onClick={(e) => (e.stopPropagation(), setIgnoring({ finding: f, count: n }))}>
                忽略
              </Button>
            ) : null}
          </span>
        </div>
        <div className="cp-muted">{f.label}</div>
        <div className="cp-context">
          {f.before}
          <mark style={{ background: `color-mix(in srgb, ${meta.color} 28%, transparent)` }}>{f.matched}</mark>
          {f.after}
        </div>
        <Button size="small" type="link" className="cp-basis-toggle" onClick={(e) => (e.stopPropagation(), toggle(key))}>
          依据
        </Button>
        {expanded.has(key) ? (
          <div className="cp-basis">
            <div>{f.basis}</div>
            {f.note ? <div>{f.note}</div> : null}
            {f.may_have_exception ? (
              <div>这类用语在执法指南第五、六条列举的情形下可能不适用；认为属于例外时可以「忽略」并选择理由。</div>
            ) : null}
          </div>
        ) : null}
        {f.suggestions.length > 0 ? (
          <div className="cp-suggest">
            <span className="cp-muted">
              {fillable ? '替换建议（只填入输入框，离开输入框时才保存）：' : '参考说法（点击复制）：'}
            </span>
            {f.suggestions.map((s) => (
              <Tag key={s} className="cp-chip" onClick={(e) => (e.stopPropagation(), void chip(f, s))}>
                {s}
              </Tag>
            ))}
          </div>
        ) : null}
        {context.kind === 'project' &&
        ((f.target_kind === 'chapter' && f.field === 'content') || (f.target_kind === 'shot' && isFillableShotField(f.field))) ? (
          <RewriteBlock finding={f} projectId={context.projectId} chatReady={chatReady} nav={nav} />
        ) : null}
      </div>
    );
  };

  const missingCard = (m: ComplianceMissing) => {
    const meta = SEVERITY_META[m.severity];
    const key = missingKey(m);
    return (
      <div key={key} className="cp-card" style={{ borderLeftColor: meta.color }}>
        <div className="cp-card-head">
          <span className="cp-sev" style={{ color: meta.color, borderColor: meta.color }}>
            {meta.label}
          </span>
          <b>疑似缺少：{m.required_text}</b>
          {work ? (
            <span className="cp-card-tools">
              <Button size="small" type="link" onClick={() => setIgnoring({ missing: m })}>
                忽略
              </Button>
            </span>
          ) : null}
        </div>
        <div className="cp-muted">
          作品文字（口播稿、章节正文、各镜文案、商品文案）里没有找到这句话。它只检查「有没有这句话」，查不了是否显著标明。
        </div>
        <Button size="small" type="link" className="cp-basis-toggle" onClick={() => toggle(key)}>
          依据
        </Button>
        {expanded.has(key) ? (
          <div className="cp-basis">
            <div>{m.basis}</div>
            {m.note ? <div>{m.note}</div> : null}
          </div>
        ) : null}
        {m.suggestions.length > 0 ? (
          <div className="cp-suggest">
            {m.suggestions.map((s) => (
              <Tag key={s} className="cp-chip" onClick={() => void copy(s)}>
                {s}
              </Tag>
            ))}
          </div>
        ) : null}
      </div>
    );
  };

  const ignoredCard = (f: ComplianceFinding) => (
    <div key={findingKey(f)} className="cp-card cp-card-ignored">
      <div className="cp-card-head">
        <Tag>已忽略</Tag>
        <b>{f.term}</b>
        {work ? (
          <span className="cp-card-tools">
            <Button size="small" type="link" onClick={() => void undo(f.ignored!.id)}>
              撤销忽略
            </Button>
          </span>
        ) : null}
      </div>
      <div className="cp-muted">
        {f.label} · 该词在该字段内共 {counts.get(findingIgnoreKey(f)) ?? 1} 处（同字段同词一并忽略）
      </div>
      <div className="cp-muted">
        理由：{reasonText(info, f.ignored!.reason_code)}
        {f.ignored!.reason_text ? `；${f.ignored!.reason_text}` : ''}
      </div>
      <div className="cp-context">
        {FIELD_LABELS[f.field] ?? f.field}：{f.before}
        <b>{f.matched}</b>
        {f.after}
      </div>
    </div>
  );

  const ignoredTotal = ignored.length + ignoredMissing.length;
  return (
    <div className="cp-panel">
      <div className="cp-disclaimer">{disclaimer}</div>
      <div className="cp-row">
        {work ? (
          drawerScope.switcher
        ) : (
          <Tag>商品卡文案</Tag>
        )}
        <span className="cp-row-end">
          {work ? (
            <span className="cp-switch">
              <Switch size="small" checked={showIgnored} onChange={setShowIgnored} aria-label="显示已忽略" /> 显示已忽略
            </span>
          ) : null}
          <Button size="small" type="text" icon={<ReloadOutlined spin={loading} />} onClick={recheck}>
            重新体检
          </Button>
        </span>
      </div>
      <div className="cp-list" ref={listRef}>
        {error !== null ? (
          <Alert
            type="error"
            showIcon
            title="体检失败"
            description={error}
            action={
              <Button size="small" onClick={runCheck}>
                重试
              </Button>
            }
          />
        ) : null}
        {!report ? (
          error === null ? <Spin className="cp-spin" /> : null
        ) : (
          <>
            <div className="cp-counts">
              <span>
                {scopeLabel}：已检查 {report.scanned.chars} 字{report.scanned.shots > 0 ? `、${report.scanned.shots} 镜` : ''}
              </span>
              {SEVERITIES.map((s) => (
                <span key={s} className="cp-count">
                  <i className="cp-dot" style={{ background: SEVERITY_META[s].color }} />
                  {SEVERITY_META[s].label} {report.summary[s]}
                </span>
              ))}
              <span>共 {report.summary.high + report.summary.medium + report.summary.hint} 条未处理</span>
            </div>
            {report.lexicon.strict_context ? (
              <Alert
                type="info"
                showIcon
                title="本次按严格口径体检：部分功效类词条提为「高」，并额外检查 7 个疗效 / 安全性断言类词"
                description="商品风险等级为「严格」，或品类含医疗 / 药品 / 保健食品等词时启用。具体是：法条原词「治愈率」「有效率」的严重度提为「高」；另外启用 7 个只在严格语境检查的归纳近似词——治愈、治疗、疗效、根治、预防疾病、药到病除、无副作用（严重度为「高」）。其它词条的严重度不变，包括同属功效类的「特效」「万能」「百分百」「100%」。"
              />
            ) : null}
            {report.lexicon.custom_warning ? (
              <Alert type="warning" showIcon title={`自定义词库读取出错，本次只用了内置词库：${report.lexicon.custom_warning}`} />
            ) : null}
            {cut ? (
              <Alert
                type="warning"
                showIcon
                title={`仅显示前 ${report.findings.length} 条，共 ${report.total_findings} 条`}
                description={
                  <>
                    已按严重度从高到低截取。上面的汇总数字是全量统计；处理掉一部分（或缩小到当前章 / 当前镜）后重新体检，可以看到其余的。
                    {work && effective === 'project'
                      ? `列表视图的行徽标此时也只按这 ${report.findings.length} 条统计：「≥N」是下限，「?」表示这一镜没有统计到（可能为 0），点它可以看本镜的完整体检。`
                      : null}
                  </>
                }
              />
            ) : null}
            {open.length === 0 && openMissing.length === 0 ? (
              <div className="cp-empty">
                <b>{report.no_findings_note}</b>
                <div>本功能只做关键词辅助提示，没发现命中不能当作审核结论，请以最新法律法规、平台规则和专业意见为准。</div>
              </div>
            ) : null}
            {openMissing.length > 0 ? (
              <>
                <div className="cp-group">疑似缺少（{openMissing.length}）</div>
                {openMissing.map(missingCard)}
              </>
            ) : null}
            {work && effective !== 'project' ? (
              <div className="cp-note">
                「疑似缺少」类提示只在「整部作品」范围评估：只检一章 / 一镜时，缺某句话不代表整部作品缺。
              </div>
            ) : null}
            {SEVERITIES.map((s) => {
              const group = open.filter((f) => f.severity === s);
              if (group.length === 0) return null;
              return (
                <div key={s} data-severity-group={s}>
                  <div className="cp-group">
                    <i className="cp-dot" style={{ background: SEVERITY_META[s].color }} />
                    {SEVERITY_META[s].label}（{group.length}
                    {cut ? '，仅显示部分' : ''}）
                  </div>
                  {group.map(card)}
                </div>
              );
            })}
            {work && showIgnored && ignoredTotal > 0 ? (
              <>
                <div className="cp-group">已忽略（{ignoredTotal}）</div>
                {ignored.map(ignoredCard)}
                {ignoredMissing.map((m) => (
                  <div key={missingKey(m)} className="cp-ignored-line">
                    <Tag>已忽略</Tag>
                    疑似缺少：{m.required_text}；理由：{reasonText(info, m.ignored!.reason_code)}
                    {m.ignored!.reason_text ? `；${m.ignored!.reason_text}` : ''}
                    <Button size="small" type="link" onClick={() => void undo(m.ignored!.id)}>
                      撤销忽略
                    </Button>
                  </div>
                ))}
              </>
            ) : null}
            {work && !showIgnored && report.ignored_count > 0 ? (
              <div className="cp-note">另有 {report.ignored_count} 处命中已被你忽略（打开「显示已忽略」可查看或撤销）。</div>
            ) : null}
            {report.suppressed_count > 0 ? (
              <div className="cp-note">
                另有 {report.suppressed_count}{' '}
                处已按边界规则自动跳过（如「第一步」这类序数 / 时序用法、「治愈系」这类题材 / 风格用法、「特效镜头」这类视频制作用语、「电影特效太震撼」「加个特效。」这类前面是制作语境词、后面只跟句末 / 标点 / 中性用语的写法、「1100%」这类前面紧挨数字的写法）。
              </div>
            ) : null}
            {!work ? (
              <>
                <div className="cp-note">忽略记录按作品保存：要忽略某个词，请在带货作品的体检抽屉里处理。</div>
                <div className="cp-note">体检的是已保存的商品卡内容；表单里还没保存的修改不在内。</div>
              </>
            ) : null}
            <div className="cp-note">
              {work
                ? '检查范围：作品标题 / 简介、章节正文、各镜口播 / 对白（文字卡镜含画面动作）、所绑商品的商品卡文案。'
                : '检查范围：商品名称、品牌、价格文案、商品参数、标题候选、话题标签和全部卖点。'}
              不检查画面里的字、配音音频内容和语义层面的夸大。
            </div>
          </>
        )}
      </div>
      <div className="cp-footer">
        <Button size="small" type="link" onClick={() => setLexiconOpen(true)}>
          词库说明与自定义词库
        </Button>
        {report && report.lexicon.custom_entries > 0 ? (
          <span className="cp-muted">已启用自定义词 {report.lexicon.custom_entries} 个</span>
        ) : null}
      </div>
      {ignoring && context.kind === 'project' ? (
        <IgnoreDialog
          target={ignoring}
          cut={cut}
          info={info}
          projectId={context.projectId}
          onClose={() => setIgnoring(null)}
          onDone={() => {
            setIgnoring(null);
            afterIgnoreChange();
          }}
        />
      ) : null}
      {lexiconOpen ? <LexiconDialog info={info} onClose={() => setLexiconOpen(false)} onChanged={recheck} /> : null}
    </div>
  );
}

function IgnoreDialog({
  target,
  cut,
  info,
  projectId,
  onClose,
  onDone,
}: {
  target: IgnoreTarget;
  cut: boolean;
  info: ComplianceInfo | null;
  projectId: number;
  onClose(): void;
  onDone(): void;
}) {
  const [code, setCode] = useState<string | undefined>(undefined);
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const other = code === 'other';
  const chosen = info?.reason_codes.find((r) => r.code === code);
  const term = 'finding' in target ? target.finding.term : target.missing.required_text;
  const ready = !!code && (!other || note.trim() !== '');

  const confirm = async () => {
    setBusy(true);
    const reason_text = note.trim() || null;
    const input =
      'finding' in target
        ? {
            project_id: projectId,
            target_kind: target.finding.target_kind,
            target_id: target.finding.target_id,
            field: target.finding.field,
            term: target.finding.term,
            rule_id: target.finding.entry_id,
            reason_code: code!,
            reason_text,
          }
        : {
            project_id: projectId,
            target_kind: target.missing.target_kind,
            target_id: target.missing.target_id,
            field: '',
            term: target.missing.required_text,
            rule_id: target.missing.rule_id,
            reason_code: code!,
            reason_text,
          };
    if (await changeIgnores(() => complianceApi.addComplianceIgnore(input), '已忽略，可在「显示已忽略」里查看或撤销')) onDone();
    else setBusy(false);
  };

  return (
    <Modal
      open
      centered
      width={520}
      title={`忽略「${term}」`}
      maskClosable={false}
      okText="确认忽略"
      cancelText="取消"
      okButtonProps={{ disabled: !ready, loading: busy }}
      onOk={() => void confirm()}
      onCancel={() => {
        if (!busy) onClose();
      }}
      styles={{ body: { maxHeight: 'calc(100vh - 220px)', overflowY: 'auto' } }}
    >
      {'finding' in target ? (
        <Alert
          type="warning"
          showIcon
          title={`将忽略该字段内此词的所有出现位置（当前 ${cut ? '至少 ' : ''}${target.count} 处），之后新增的同词也不再提示`}
          description={`字段：${FIELD_LABELS[target.finding.field] ?? '—'}。想只放过其中某一处，目前做不到：要么都忽略，要么把那一处改掉。随时可以在「显示已忽略」里撤销。`}
        />
      ) : (
        <Alert type="warning" showIcon title="将不再提示「疑似缺少」这一条，直到你撤销忽略" />
      )}
      <div className="cp-field-label">忽略理由（必选）</div>
      <Select
        style={{ width: '100%' }}
        placeholder="选择理由"
        value={code}
        onChange={setCode}
        aria-label="忽略理由"
        options={(info?.reason_codes ?? []).map((r) => ({
          value: r.code,
          label: r.code === 'other' ? r.label : `${r.article}：${r.label}`,
        }))}
      />
      {chosen?.quote ? (
        <div className="cp-muted cp-quote">
          {chosen.article} 原文：{chosen.quote}
        </div>
      ) : null}
      {info?.justification_notice ? <Alert type="info" showIcon title={info.justification_notice} /> : null}
      <div className="cp-field-label">备注{other ? '（选「其他」必须填写）' : '（可选）'}</div>
      <Input.TextArea
        value={note}
        maxLength={500}
        autoSize={{ minRows: 2, maxRows: 4 }}
        aria-label="备注"
        placeholder={other ? '说明为什么这里不适用' : '例如：商品注册商标名称里就含这个词'}
        onChange={(e) => setNote(e.target.value)}
      />
    </Modal>
  );
}
