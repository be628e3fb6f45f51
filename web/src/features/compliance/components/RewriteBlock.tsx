import { Button, Tag, Tooltip } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { cancelAiRequest, newRequestId } from '../../../api/commands';
import { errorCode, errorText, handleProviderNotConfigured, isCancelled } from '../../../api/errors';
import type { ComplianceFinding, RewriteSuggestion } from '../../../api/types';
import { feedback } from '../../../lib/feedback';
import { findingFresh, suggestRewrite, type FindingNavigation } from '../actions';
import { LOST_NOTICE, STALE_TEXT } from '../logic';
import { forgetPress, notePress, rewriteEnded, rewriteStarted } from '../store';
import { DroppedList } from './DroppedList';

interface Props {
  finding: ComplianceFinding;
  projectId: number;
  chatReady: boolean;
  nav: FindingNavigation;
}

/** "AI 改写这一句": up to three rewrites of the sentence that holds the hit, checked for freshness first. */
export function RewriteBlock({ finding, projectId, chatReady, nav }: Props) {
  const navigate = useNavigate();
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<RewriteSuggestion | null>(null);
  const [droppedOpen, setDroppedOpen] = useState(false);
  const current = useRef<string | null>(null);
  const busy = useRef(false);
  const endRun = useRef<(() => void) | null>(null);
  const alive = useRef(true);
  const shot = finding.target_kind === 'shot';

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (busy.current && current.current) cancelAiRequest(current.current);
    };
  }, []);

  const run = async () => {
    if (busy.current) return;
    busy.current = true;
    rewriteStarted();
    setRunning(true);
    setError(null);
    setResult(null);
    const id = newRequestId();
    current.current = id;
    // Ends this run once, whether it finishes or is stopped first.
    let ended = false;
    const end = () => {
      if (ended) return;
      ended = true;
      busy.current = false;
      rewriteEnded();
      if (alive.current) setRunning(false);
    };
    endRun.current = end;
    const mine = () => alive.current && current.current === id;
    try {
      let fresh: boolean;
      try {
        fresh = await findingFresh(finding);
      } catch (e) {
        if (mine()) setError(errorText(e));
        return;
      }
      if (!fresh) {
        if (alive.current && current.current !== id) return;  // stopped
        if (alive.current) setError(STALE_TEXT);
        else {
          forgetPress();
          feedback().message.warning(LOST_NOTICE);
        }
        return;
      }
      if (!mine()) return;
      forgetPress();
      try {
        const r = await suggestRewrite(projectId, finding, id);
        if (!mine()) return;
        setResult(r);
        setDroppedOpen(false);
      } catch (e) {
        if (!mine() || isCancelled(e) || handleProviderNotConfigured(e, navigate)) return;
        setError(errorCode(e) === 'INVALID_INPUT' && errorText(e).includes('命中词已不在原处') ? STALE_TEXT : `改写失败：${errorText(e)}`);
      }
    } finally {
      end();
    }
  };

  /**
   * "停止": cancels the rewrite and ends it at once; the back end drops the
   * request's transfer, and a reply already on its way is dropped.
   */
  const stop = () => {
    const id = current.current;
    if (!busy.current || !id) return;
    current.current = null;
    cancelAiRequest(id);
    endRun.current?.();
  };

  const pick = async (text: string) => {
    if (result && (await nav.fillRewrite(finding, result.sentence, text))) return;
    try {
      await navigator.clipboard.writeText(text);
      feedback().message.success('已复制改写后的整句：正文不在这里直接改，请到章节正文里替换原句');
    } catch {
      feedback().message.error('复制失败，请手动选中复制');
    }
  };

  return (
    <div className="cp-rewrite" onClick={(e) => e.stopPropagation()}>
      <div className="cp-suggest">
        <Tooltip title={chatReady ? '只把命中所在的这一句发给 AI，返回 1–3 条改写建议（不落库）' : '需配置对话供应商'}>
          <Button
            size="small"
            loading={running}
            disabled={!chatReady}
            onMouseDown={(e) => notePress(e.currentTarget, Date.now())}
            onClick={() => void run()}
          >
            AI 改写这一句
          </Button>
        </Tooltip>
        {running ? (
          <Button size="small" danger onClick={stop}>
            停止
          </Button>
        ) : null}
        {!chatReady ? <span className="cp-muted">需配置对话供应商</span> : null}
      </div>
      {error !== null ? <div className="cp-rewrite-error">{error}</div> : null}
      {result ? (
        <div className="cp-rewrite-result">
          <div className="cp-muted">原句：{result.sentence.text}</div>
          {result.suggestions.length > 0 ? (
            <div className="cp-suggest">
              <span className="cp-muted">
                {shot ? '改写建议（点选只填入输入框，离开输入框时才保存）：' : '改写建议（点击复制，到正文里替换原句）：'}
              </span>
              {result.suggestions.map((s) => (
                <Tag key={s} className="cp-chip cp-rewrite-chip" onClick={() => void pick(s)}>
                  {s}
                </Tag>
              ))}
            </div>
          ) : (
            <div className="cp-muted">{result.note}</div>
          )}
          <DroppedList
            label={`离线复检剔除 ${result.dropped.length} 条，查看原因`}
            items={result.dropped}
            open={droppedOpen}
            onToggle={() => setDroppedOpen((o) => !o)}
          />
          {result.notice ? <div className="cp-note">{result.notice}</div> : null}
          {result.disclaimer ? <div className="cp-note">{result.disclaimer}</div> : null}
        </div>
      ) : null}
    </div>
  );
}
