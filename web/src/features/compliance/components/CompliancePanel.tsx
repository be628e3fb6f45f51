import { ReloadOutlined } from '@ant-design/icons';
import { Alert, Button, Spin, Switch, Tag } from 'antd';
import { useEffect, useMemo, useReducer, useRef } from 'react';
import { useNavigate } from 'react-router';
import type { ComplianceFinding } from '../../../api/types';
import { markWhenShown } from '../../../lib/markPlace';
import type { ChapterMeta } from '../../../store/chapter';
import { findingNavigation, showFinding, undoIgnore } from '../actions';
import { findingIgnoreKey, findingKey, sameWordCounts } from '../reportKeys';
import { PANEL_START, panelReducer, type IgnoreTarget } from '../logic';
import { useComplianceStore } from '../store';
import type { DrawerScope, PanelContext } from './DrawerScope';
import { copy, FindingCard } from './FindingCards';
import { IgnoreDialog } from './IgnoreDialog';
import { LexiconDialog } from '../lexicon/components/LexiconDialog';
import { ReportAlerts, ReportCounts, ReportTail } from './ReportNotes';
import { ReportFindings } from './ReportFindings';
import { useComplianceReport } from './useComplianceReport';

export type { PanelContext };

interface PanelProps {
  context: PanelContext;
  scope: DrawerScope;
  chatReady: boolean;
  openChapter?: (c: ChapterMeta) => void | Promise<void>;
}

/** The disclaimer, scope, counts and findings of one check. */
export function CompliancePanel({ context, scope: drawerScope, chatReady, openChapter }: PanelProps) {
  const work = context.kind === 'project';
  const focusRequest = useComplianceStore((s) => s.focusRequest);
  const info = useComplianceStore((s) => s.info);
  const navigate = useNavigate();
  const { chosen: scope, setChosen: setScope, effective, argument } = drawerScope;
  const [p, dispatch] = useReducer(panelReducer, PANEL_START);
  const { showIgnored, expanded, focused, ignoring } = p;
  const { report, loading, error, infoError, runCheck, recheck } = useComplianceReport(argument, work && showIgnored);
  const listRef = useRef<HTMLDivElement>(null);

  const nav = useMemo(
    () =>
      findingNavigation({
        switchChapter: (c) => openChapter?.(c),
        showProduct: () => navigate('/products'),
      }),
    [openChapter, navigate],
  );

  // A focus request shows the asked-for finding of a shot, once its card is rendered.
  useEffect(() => {
    if (!focusRequest || !report) return;
    useComplianceStore.getState().setFocusRequest(null);
    const ofShot = report.findings.filter((f) => f.target_kind === 'shot' && f.target_id === focusRequest.shotId);
    const found = ofShot.find((f) => f.field === focusRequest.field && f.term === focusRequest.term) ?? ofShot[0];
    if (!found) return;
    const key = findingKey(found);
    dispatch({ type: 'reveal', key });
    markWhenShown('finding-card', listRef.current, (list) => list.querySelector<HTMLElement>(`[data-card-key="${CSS.escape(key)}"]`), {
      show: (card) => card.scrollIntoView({ block: 'nearest' }),
    });
  }, [focusRequest, report]);
  useEffect(() => {
    if (focusRequest && focusRequest.scope !== scope && !report) setScope(focusRequest.scope);
  }, [focusRequest, scope, report, setScope]);

  const afterIgnoreChange = () => {
    useComplianceStore.getState().bumpVersion();
    runCheck();
  };

  const undo = async (id: number) => {
    if (await undoIgnore(id)) afterIgnoreChange();
  };

  const locate = async (f: ComplianceFinding) => {
    dispatch({ type: 'set', fields: { focused: findingKey(f) } });
    if (context.kind === 'product') {
      if (f.target_kind === 'product' || f.target_kind === 'point') context.onLocate?.({ kind: f.target_kind, id: f.target_id, field: f.field });
      return;
    }
    await showFinding(nav, f, context.productId);
  };

  const chip = async (f: ComplianceFinding, text: string) => {
    if (work && (await nav.fillSuggestion(f, text))) return;
    await copy(text);
  };

  const toggle = (key: string) => dispatch({ type: 'toggle', key });
  const setIgnoring = (target: IgnoreTarget | null) => dispatch({ type: 'set', fields: { ignoring: target } });

  const cut = !!report?.truncated;
  const counts = useMemo(() => sameWordCounts(report?.findings ?? []), [report]);
  const countOf = (f: ComplianceFinding) => counts.get(findingIgnoreKey(f)) ?? 1;
  const open = report?.findings.filter((f) => !f.ignored) ?? [];
  const ignored = report?.findings.filter((f) => f.ignored) ?? [];
  const openMissing = report?.missing.filter((m) => !m.ignored) ?? [];
  const ignoredMissing = report?.missing.filter((m) => m.ignored) ?? [];
  const scopeLabel = context.kind === 'product' ? '该商品的商品卡文案' : drawerScope.label;
  const disclaimer =
    report?.disclaimer || info?.disclaimer || (infoError ? `免责声明暂时读取失败（${infoError}），请点右上角刷新重试。` : '免责声明加载中…');

  const card = (f: ComplianceFinding) => {
    const key = findingKey(f);
    return (
      <FindingCard
        key={key}
        finding={f}
        count={countOf(f)}
        cut={cut}
        focused={focused === key}
        expanded={expanded.has(key)}
        context={context}
        chatReady={chatReady}
        nav={nav}
        onLocate={() => void locate(f)}
        onIgnore={() => setIgnoring({ finding: f, count: countOf(f) })}
        onToggle={() => toggle(key)}
        onChip={(text) => void chip(f, text)}
      />
    );
  };

  return (
    <div className="cp-panel">
      <div className="cp-disclaimer">{disclaimer}</div>
      <div className="cp-row">
        {work ? drawerScope.switcher : <Tag>商品卡文案</Tag>}
        <span className="cp-row-end">
          {work ? (
            <span className="cp-switch">
              <Switch size="small" checked={showIgnored} onChange={(on) => dispatch({ type: 'set', fields: { showIgnored: on } })} aria-label="显示已忽略" /> 显示已忽略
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
            <ReportCounts report={report} scopeLabel={scopeLabel} />
            <ReportAlerts report={report} work={work} wholeWork={effective === 'project'} />
            {open.length === 0 && openMissing.length === 0 ? (
              <div className="cp-empty">
                <b>{report.no_findings_note}</b>
                <div>本功能只做关键词辅助提示，没发现命中不能当作审核结论，请以最新法律法规、平台规则和专业意见为准。</div>
              </div>
            ) : null}
            <ReportFindings
              open={open}
              openMissing={openMissing}
              ignored={showIgnored && work ? ignored : []}
              ignoredMissing={showIgnored && work ? ignoredMissing : []}
              work={work}
              wholeWork={effective === 'project'}
              cut={cut}
              info={info}
              expanded={expanded}
              card={card}
              countOf={countOf}
              onIgnoreMissing={(m) => setIgnoring({ missing: m })}
              onToggle={toggle}
              onUndo={(id) => void undo(id)}
            />
            <ReportTail report={report} work={work} showIgnored={showIgnored} />
          </>
        )}
      </div>
      <div className="cp-footer">
        <Button size="small" type="link" onClick={() => dispatch({ type: 'set', fields: { lexiconOpen: true } })}>
          词库说明与自定义词库
        </Button>
        {report && report.lexicon.custom_entries > 0 ? <span className="cp-muted">已启用自定义词 {report.lexicon.custom_entries} 个</span> : null}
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
      {p.lexiconOpen ? <LexiconDialog info={info} onClose={() => dispatch({ type: 'set', fields: { lexiconOpen: false } })} onChanged={recheck} /> : null}
    </div>
  );
}
