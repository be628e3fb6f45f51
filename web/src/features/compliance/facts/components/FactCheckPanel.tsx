import { ReloadOutlined } from '@ant-design/icons';
import { Alert, Button, Spin, Switch } from 'antd';
import { useEffect, useMemo, useReducer, useRef } from 'react';
import { useNavigate } from 'react-router';
import { useChapterStore, type ChapterMeta } from '../../../../store/chapter';
import { findingNavigation, showFinding, type FindingPlace } from '../../actions';
import type { DrawerScope } from '../../components/DrawerScope';
import { staleNotice } from '../../logic';
import { rememberedDisclaimer, useComplianceStore } from '../../store';
import { checkFacts, reviewFacts, stopReview, type FactRuns } from '../actions';
import { FACT_START, factReducer, type FactEvent, type FactState } from '../logic';
import { FactAiSection } from './FactAiSection';
import { FactReportView } from './FactReportView';

interface Props {
  projectId: number;
  productId: number | null;
  scope: DrawerScope;
  chatReady: boolean;
  openChapter?: (c: ChapterMeta) => void | Promise<void>;
}

/** "事实核对": every claim of the scope looked up in the bound product's data. */
export function FactCheckPanel({ projectId, productId, scope, chatReady, openChapter }: Props) {
  const version = useComplianceStore((s) => s.version);
  const chapters = useChapterStore((s) => s.chapters);
  const navigate = useNavigate();
  const [s, dispatch] = useReducer(factReducer, FACT_START);
  const runs = useRef<FactRuns>({ seq: 0, review: null, alive: true });
  const nav = useMemo(
    () => findingNavigation({ switchChapter: (c) => openChapter?.(c), showProduct: () => navigate('/products') }),
    [openChapter, navigate],
  );

  // A panel that goes away ends its review's request.
  useEffect(() => {
    const mine = runs.current;
    mine.alive = true;
    return () => {
      mine.alive = false;
      stopReview(mine, null);
    };
  }, []);

  // A report for another scope keeps its rules' result but not its AI hints.
  const lastScope = useRef(scope.key);
  useEffect(() => {
    if (lastScope.current === scope.key) return;
    lastScope.current = scope.key;
    dispatch({ type: 'scope-changed' });
  }, [scope.key]);

  const locate = (key: string, place: FindingPlace) => {
    dispatch({ type: 'set', fields: { focused: key } });
    void showFinding(nav, place, productId);
  };
  const prefix = (kind: string, chapterId: number | null) => {
    if (kind !== 'shot' || chapterId === null) return '';
    const c = chapters.find((x) => x.id === chapterId);
    return c ? `「${c.title || '未命名章节'}」` : '';
  };

  const { report, running, error } = s;
  const stale = report ? staleNotice(s.madeFor, scope.key, version) : null;

  return (
    <div className="cp-panel" data-testid="fact-check-panel">
      <Disclaimer report={s.report} open={s.limitsOpen} dispatch={dispatch} />
      <div className="cp-row">
        {scope.switcher}
        {report ? (
          <span className="cp-row-end cp-switch">
            <Switch size="small" checked={s.showFound} onChange={(on) => dispatch({ type: 'set', fields: { showFound: on } })} aria-label="显示资料中有对应的" /> 显示资料中有对应的
          </span>
        ) : null}
      </div>
      <div className="cp-row">
        <Button
          size="small"
          type={report ? 'default' : 'primary'}
          icon={report ? <ReloadOutlined spin={running} /> : undefined}
          loading={!report && running}
          onClick={() => void checkFacts(runs.current, scope, dispatch)}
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
        {report ? <FactReportView report={report} stale={stale} showFound={s.showFound} focused={s.focused} prefix={prefix} onLocate={locate} /> : null}
        <FactAiSection
          s={s}
          bound={productId !== null}
          chatReady={chatReady}
          prefix={prefix}
          dispatch={dispatch}
          onReview={() => void reviewFacts(runs.current, { projectId, scope, navigate }, dispatch)}
          onStop={() => stopReview(runs.current, dispatch)}
          onLocate={locate}
        />
      </div>
    </div>
  );
}

/** The disclaimer and the known limits, kept from the last report while the page runs. */
function Disclaimer({ report, open, dispatch }: { report: FactState['report']; open: boolean; dispatch(e: FactEvent): void }) {
  const memory = report ? { disclaimer: report.disclaimer, limitations: report.limitations } : rememberedDisclaimer();
  return (
    <div className="cp-disclaimer fc-disclaimer">
      {memory ? (
        <>
          <div>{memory.disclaimer}</div>
          <Button size="small" type="link" className="cp-basis-toggle" onClick={() => dispatch({ type: 'toggle-limits' })}>
            已知局限（{memory.limitations.length} 条）
          </Button>
          {open ? (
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
  );
}
