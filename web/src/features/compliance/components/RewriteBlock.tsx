import { Button, Tag, Tooltip } from 'antd';
import { useEffect, useReducer, useRef } from 'react';
import { useNavigate } from 'react-router';
import type { ComplianceFinding } from '../../../api/types';
import { feedback } from '../../../lib/feedback';
import type { FindingNavigation } from '../actions';
import { leaveRewrite, newRewriteRun, runRewrite, stopRewrite, type RewriteRun } from '../rewrite/actions';
import { REWRITE_START, rewriteReducer } from '../rewrite/logic';
import { notePress } from '../store';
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
  const [s, dispatch] = useReducer(rewriteReducer, REWRITE_START);
  const { running, error, result, droppedOpen } = s;
  const run = useRef<RewriteRun>(newRewriteRun());
  const shot = finding.target_kind === 'shot';

  useEffect(() => {
    const mine = run.current;
    mine.alive = true;
    return () => leaveRewrite(mine);
  }, []);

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
            onClick={() => void runRewrite(run.current, finding, projectId, dispatch, navigate)}
          >
            AI 改写这一句
          </Button>
        </Tooltip>
        {running ? (
          <Button size="small" danger onClick={() => stopRewrite(run.current)}>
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
            onToggle={() => dispatch({ type: 'toggle-dropped' })}
          />
          {result.notice ? <div className="cp-note">{result.notice}</div> : null}
          {result.disclaimer ? <div className="cp-note">{result.disclaimer}</div> : null}
        </div>
      ) : null}
    </div>
  );
}
