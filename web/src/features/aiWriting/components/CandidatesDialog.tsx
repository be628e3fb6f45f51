import { useEffect, useState } from 'react';
import { Alert, App, Button, Modal, Spin, Tabs, Tag } from 'antd';
import { CheckOutlined, LoadingOutlined } from '@ant-design/icons';
import { useLatestRequest } from '../../../hooks/useLatestRequest';
import { errorText } from '../../../api/errors';
import { features } from '../../../lib/features';
import { inProgress, useCandidatesStore, type Candidate } from '../store';
import { adoptCandidate, checkText, stopCandidates, stopOtherRun } from '../actions';
import {
  DIALOG_NOTICE,
  SEVERITIES,
  STOP_REQUESTED_TEXT,
  adoptConfirmTitle,
  canAdopt,
  cancelledTitle,
  clipText,
  failedTitle,
  otherChapterWarning,
  progressLine,
  readReport,
  severityLook,
  showAsColumns,
  truncatedLine,
  type ComplianceReport,
} from '../logic';

type Adopt = (chapterId: number, content: string) => Promise<unknown>;

export interface CandidatesDialogProps {
  open: boolean;
  onClose(): void;
  /** The chapter open in the editor now. */
  openChapterId: number | null;
  productId: number | null;
  onAdopt: Adopt;
}

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return width;
}

/** The element's content width, null until it was first measured. */
function useMeasuredWidth(): [(el: HTMLDivElement | null) => void, number | null] {
  const [el, setEl] = useState<HTMLDivElement | null>(null);
  const [width, setWidth] = useState<number | null>(null);
  useEffect(() => {
    if (!el) return void setWidth(null);
    const measure = () => setWidth(el.clientWidth);
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [el]);
  return [setEl, width];
}

/** "多候选整章": the run's progress, its outcome and the candidates side by side or in tabs. */
export function CandidatesDialog({ open, onClose, openChapterId, productId, onAdopt }: CandidatesDialogProps) {
  const status = useCandidatesStore((s) => s.status);
  const progress = useCandidatesStore((s) => s.progress);
  const result = useCandidatesStore((s) => s.result);
  const error = useCandidatesStore((s) => s.error);
  const slotBusy = useCandidatesStore((s) => s.slotBusy);
  const slotStopRequested = useCandidatesStore((s) => s.slotStopRequested);
  const runProjectId = useCandidatesStore((s) => s.projectId);
  const runChapterId = useCandidatesStore((s) => s.chapterId);
  const chapterTitle = useCandidatesStore((s) => s.chapterTitle);
  const adoptedIndex = useCandidatesStore((s) => s.adoptedIndex);
  const windowWidth = useWindowWidth();
  const [bodyRef, bodyWidth] = useMeasuredWidth();

  const candidates = result?.candidates ?? [];
  const line = progressLine(status, progress);
  const failed = result ? failedTitle(result) : null;
  const adoptable = canAdopt(runChapterId, openChapterId, status);
  const columns = showAsColumns(candidates.length, bodyWidth);

  const card = (c: Candidate) => (
    <CandidateCard
      key={c.index}
      candidate={c}
      adopted={adoptedIndex === c.index}
      adoptable={adoptable}
      projectId={runProjectId}
      productId={productId}
      onAdopt={onAdopt}
    />
  );

  return (
    <Modal
      open={open}
      title="多候选整章"
      width={Math.min(1280, windowWidth * 0.94)}
      mask={{ closable: false }}
      destroyOnHidden
      onCancel={onClose}
      footer={
        <div className="cand-foot">
          {inProgress(status) ? (
            <Button danger disabled={status === 'stopping'} onClick={stopCandidates}>
              停止
            </Button>
          ) : null}
          <Button className="cand-close" onClick={onClose}>
            {status === 'running' ? '后台继续，先关闭' : '关闭'}
          </Button>
        </div>
      }
    >
      <div className="cand-dialog">
        <Alert type="info" showIcon title={DIALOG_NOTICE} />
        {line ? (
          <div className="cand-progress" data-testid="candidates-progress">
            <Spin size="small" indicator={<LoadingOutlined spin />} /> {line}
          </div>
        ) : null}
        {status === 'error' ? (
          <Alert
            type={slotBusy ? 'warning' : 'error'}
            showIcon
            title="没有生成候选"
            description={slotStopRequested ? STOP_REQUESTED_TEXT : error}
            action={
              slotBusy && !slotStopRequested ? (
                <Button size="small" onClick={() => void stopOtherRun()}>
                  停止那一轮
                </Button>
              ) : undefined
            }
          />
        ) : null}
        {result?.cancelled ? (
          <Alert
            type="info"
            showIcon
            title={cancelledTitle(result)}
            description="停止时在途的那一份已丢弃；已经发出的请求仍会计入用量。"
          />
        ) : null}
        {failed && result?.failed ? (
          <Alert type="warning" showIcon title={failed} description={result.failed.error} />
        ) : null}
        {candidates.length > 0 && runChapterId !== openChapterId ? (
          <Alert type="warning" showIcon title={otherChapterWarning(chapterTitle)} />
        ) : null}
        <div ref={bodyRef} className="cand-body">
          {candidates.length === 0 ? null : columns ? (
            <div className="cand-columns" style={{ gridTemplateColumns: `repeat(${candidates.length}, minmax(0, 1fr))` }}>
              {candidates.map(card)}
            </div>
          ) : (
            <Tabs
              size="small"
              items={candidates.map((c) => ({
                key: String(c.index),
                label: `第 ${c.index} 份 · ${c.angle}`,
                children: card(c),
              }))}
            />
          )}
        </div>
        {status === 'finished' && candidates.length === 0 && !result?.cancelled ? (
          <div className="ai-muted">没有得到候选。</div>
        ) : null}
      </div>
    </Modal>
  );
}

interface CardProps {
  candidate: Candidate;
  adopted: boolean;
  adoptable: boolean;
  projectId: number | null;
  productId: number | null;
  onAdopt: Adopt;
}

function CandidateCard({ candidate, adopted, adoptable, projectId, productId, onAdopt }: CardProps) {
  const { modal } = App.useApp();
  const [expanded, setExpanded] = useState(false);
  const clip = clipText(candidate.content);
  const check = useComplianceCheck(candidate.content, projectId, productId);

  const confirmAdopt = () => {
    modal.confirm({
      title: adoptConfirmTitle(candidate.index, candidate.angle),
      content: '将替换本章正文，替换前会自动存一个版本，可在版本历史恢复。',
      okText: '替换正文',
      cancelText: '取消',
      onOk: () => adoptCandidate(candidate, onAdopt),
    });
  };

  return (
    <div className={`cand-card${adopted ? ' adopted' : ''}`} data-testid="candidate-card">
      <div className="cand-card-head">
        <strong>第 {candidate.index} 份</strong>
        <Tag>{candidate.angle}</Tag>
        <span className="ai-muted">{candidate.word_count} 字</span>
        {adopted ? (
          <span className="cand-adopted">
            <CheckOutlined /> 已采纳
          </span>
        ) : null}
      </div>
      {expanded && clip.clipped ? (
        <div className="cand-text cand-full">{candidate.content}</div>
      ) : (
        <div className="cand-text">{clip.text}</div>
      )}
      {clip.clipped ? (
        <Button size="small" type="link" className="cand-toggle" onClick={() => setExpanded((x) => !x)}>
          {expanded ? '收起' : '展开全文'}
        </Button>
      ) : null}
      <div className="cand-card-actions">
        {features.compliance ? (
          <>
            <Button size="small" onClick={check.run}>
              体检这份
            </Button>
            {check.checking ? <Spin size="small" indicator={<LoadingOutlined spin />} /> : null}
          </>
        ) : null}
        <Button className="cand-adopt" size="small" type="primary" disabled={!adoptable} onClick={confirmAdopt}>
          采纳
        </Button>
      </div>
      {check.error !== null ? <Alert type="error" showIcon title={`体检失败：${check.error}`} /> : null}
      {check.report ? <ReportBox report={check.report} /> : null}
    </div>
  );
}

/** "体检这份" on one text; a report belongs to the text it was made for. */
function useComplianceCheck(text: string, projectId: number | null, productId: number | null) {
  const [checking, setChecking] = useState(false);
  const [report, setReport] = useState<ComplianceReport | null>(null);
  const [error, setError] = useState<string | null>(null);
  const latest = useLatestRequest();

  // A check of the text before an edit says nothing about the text now.
  useEffect(() => {
    latest.drop();
    setChecking(false);
    setReport(null);
    setError(null);
  }, [text, latest]);

  const run = () => {
    if (checking) return;
    setReport(null);
    setError(null);
    setChecking(true);
    latest(
      checkText(text, projectId, productId),
      (r) => {
        setChecking(false);
        setReport(readReport(r));
      },
      (e) => {
        setChecking(false);
        setError(errorText(e));
      },
    );
  };
  return { checking, report, error, run };
}

function ReportBox({ report }: { report: ComplianceReport }) {
  const truncated = truncatedLine(report);
  return (
    <div className="cand-report" data-testid="compliance-report">
      <div className="cand-report-summary">
        体检结果：
        {SEVERITIES.map((s) => (
          <span key={s.key} className="cand-sev">
            <i className="cand-dot" style={{ background: s.color }} />
            {s.label} {report.summary[s.key] ?? 0}
          </span>
        ))}
      </div>
      {report.findings.length > 0 ? (
        <div className="cand-findings">
          {report.findings.map((f, i) => {
            const look = severityLook(f.severity);
            return (
              <div key={i} className="cand-finding">
                <span style={{ color: look.color }}>[{look.label}]</span> {f.term}：{f.before}
                <b>{f.matched}</b>
                {f.after}
              </div>
            );
          })}
        </div>
      ) : (
        <div className="ai-muted">{report.no_findings_note}</div>
      )}
      {truncated ? <div className="ai-muted">{truncated}</div> : null}
      {report.disclaimer ? <div className="ai-muted cand-disclaimer">{report.disclaimer}</div> : null}
    </div>
  );
}
