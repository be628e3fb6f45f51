import { useEffect, useReducer, useRef } from 'react';
import { App, Button, Checkbox, Drawer, Progress } from 'antd';
import { loadCheckChapters, runBibleCheck } from '../actions';
import { levelLook } from '../../../lib/reviewLevel';
import { INITIAL_CHECK, checkReducer, writtenChapters } from '../logic';

interface Props {
  open: boolean;
  projectId: number;
  onClose(): void;
  /** The check ran to its end. */
  onFinished(): void;
}

/** "一致性体检": the written chapters checked one by one against the current story bible; 停止 or closing ends the run. */
export function ConsistencyDrawer({ open, projectId, onClose, onFinished }: Props) {
  const { message } = App.useApp();
  const [s, dispatch] = useReducer(checkReducer, INITIAL_CHECK);
  const { chapters, checked, running, done, total, results, finished } = s;
  const stopRun = useRef<(() => void) | null>(null);

  useEffect(() => {
    if (open) loadCheckChapters(projectId, dispatch, writtenChapters);
  }, [open, projectId]);

  // A run does not outlive the page it was started on.
  useEffect(() => () => stopRun.current?.(), []);

  const run = () => {
    const chosen = chapters.filter((c) => checked.includes(c.id));
    if (chosen.length === 0) return void message.warning('请至少选择一个章节');
    stopRun.current = runBibleCheck(projectId, chosen, dispatch, onFinished);
  };
  const stop = () => {
    stopRun.current?.();
    stopRun.current = null;
  };
  const close = () => {
    stop();
    onClose();
  };

  return (
    <Drawer open={open} onClose={close} title="一致性体检（设定 vs 已写正文）" placement="right" size={520} destroyOnHidden>
      <p className="note">
        勾选要体检的章节，AI 会对照<b>最新设定集</b>逐章检查冲突与衔接问题（建议性，不会改正文）。逐章调用 AI，章节多时较慢。
      </p>
      {chapters.length === 0 ? (
        <div className="note">还没有已写正文的章节</div>
      ) : (
        <>
          <div className="bible-check-tools">
            <Button size="small" disabled={running} onClick={() => dispatch({ type: 'set', fields: { checked: chapters.map((c) => c.id) } })}>
              全选
            </Button>
            <Button size="small" disabled={running} onClick={() => dispatch({ type: 'set', fields: { checked: [] } })}>
              清空
            </Button>
            <span>
              已选 {checked.length}/{chapters.length}
            </span>
            <Button type="primary" size="small" loading={running} onClick={run}>
              开始体检
            </Button>
            {running ? (
              <Button size="small" danger data-testid="bible-check-stop" onClick={stop}>
                停止
              </Button>
            ) : null}
          </div>
          <Checkbox.Group
            className="bible-check-list"
            value={checked}
            onChange={(v) => dispatch({ type: 'set', fields: { checked: v as number[] } })}
            options={chapters.map((c) => ({ value: c.id, label: `${c.title}（${c.word_count ?? 0} 字）` }))}
          />
        </>
      )}
      {total > 0 ? <Progress percent={Math.round((done / total) * 100)} size="small" /> : null}
      {results.map((r) => (
        <div key={r.chapter.id} className="bible-check-result">
          <h4>{r.chapter.title}</h4>
          {r.findings.map((f, i) => (
            <div key={i} className="bible-finding">
              <span className="chip" style={levelLook(f.level)}>
                {f.level}
              </span>{' '}
              <span className="note">{f.location}</span>
              <div>{f.issue}</div>
              {f.suggestion ? <div className="note">建议：{f.suggestion}</div> : null}
            </div>
          ))}
        </div>
      ))}
      {finished && results.length === 0 ? <div className="note">未发现明显的设定冲突/衔接问题。</div> : null}
    </Drawer>
  );
}
