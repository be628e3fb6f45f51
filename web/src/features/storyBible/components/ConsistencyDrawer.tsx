import { useEffect, useState } from 'react';
import { App, Button, Checkbox, Drawer, Progress } from 'antd';
import { chapterFindings, chaptersOf } from '../actions';
import type { Chapter } from '../../../api/types';
import { levelLook } from '../../../lib/reviewLevel';
import { checkReport, writtenChapters, type Finding } from '../logic';

interface Props {
  open: boolean;
  projectId: number;
  onClose(): void;
  /** The check ran to its end. */
  onFinished(): void;
}

interface Result {
  chapter: Chapter;
  findings: Finding[];
}

/** "一致性体检": the written chapters checked one by one against the current story bible. */
export function ConsistencyDrawer({ open, projectId, onClose, onFinished }: Props) {
  const { message } = App.useApp();
  const [chapters, setChapters] = useState<Chapter[]>([]);
  const [checked, setChecked] = useState<number[]>([]);
  const [running, setRunning] = useState(false);
  const [done, setDone] = useState(0);
  const [total, setTotal] = useState(0);
  const [results, setResults] = useState<Result[]>([]);
  const [finished, setFinished] = useState(false);

  useEffect(() => {
    if (!open) return;
    setResults([]);
    setDone(0);
    setTotal(0);
    setFinished(false);
    chaptersOf(projectId).then(
      (list) => {
        const written = writtenChapters(list);
        setChapters(written);
        setChecked(written.map((c) => c.id));
      },
      () => {},
    );
  }, [open, projectId]);

  const run = async () => {
    const chosen = chapters.filter((c) => checked.includes(c.id));
    if (chosen.length === 0) return void message.warning('请至少选择一个章节');
    setRunning(true);
    setResults([]);
    setFinished(false);
    setDone(0);
    setTotal(chosen.length);
    const kept: Result[] = [];
    for (const c of chosen) {
      try {
        const findings = await chapterFindings(projectId, c.id);
        if (findings.length > 0) {
          kept.push({ chapter: c, findings });
          setResults([...kept]);
        }
      } catch {
        /* a failed chapter is skipped */
      }
      setDone((n) => n + 1);
    }
    setRunning(false);
    setFinished(true);
    onFinished();
    message.success(checkReport(kept));
  };

  return (
    <Drawer open={open} onClose={onClose} title="一致性体检（设定 vs 已写正文）" placement="right" size={520} destroyOnHidden>
      <p className="note">
        勾选要体检的章节，AI 会对照<b>最新设定集</b>逐章检查冲突与衔接问题（建议性，不会改正文）。逐章调用 AI，章节多时较慢。
      </p>
      {chapters.length === 0 ? (
        <div className="note">还没有已写正文的章节</div>
      ) : (
        <>
          <div className="bible-check-tools">
            <Button size="small" disabled={running} onClick={() => setChecked(chapters.map((c) => c.id))}>
              全选
            </Button>
            <Button size="small" disabled={running} onClick={() => setChecked([])}>
              清空
            </Button>
            <span>
              已选 {checked.length}/{chapters.length}
            </span>
            <Button type="primary" size="small" loading={running} onClick={run}>
              开始体检
            </Button>
          </div>
          <Checkbox.Group
            className="bible-check-list"
            value={checked}
            onChange={(v) => setChecked(v as number[])}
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
