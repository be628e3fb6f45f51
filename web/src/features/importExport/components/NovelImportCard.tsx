// "导入小说": one .txt / .md file, its chapter split previewed under the
// chosen rule, imported as a new work (optionally with an AI story bible).
import { useReducer, useRef, type KeyboardEvent } from 'react';
import { App, Button, Checkbox, Input, Select, Spin } from 'antd';
import { InboxOutlined } from '@ant-design/icons';
import { errorText, showError } from '../../../api/errors';
import { AiBibleStop, choosePaths, importNovelWork, makeCurrent, previewSplit } from '../actions';
import { NOVEL_FILTER, SINGLE_RULES, customFor, failedSplitStatus, initialNovelImport, novelImportReducer, splitStatus, thousands, type ChapterPreview } from '../logic';
import { useOpenWorkspace, type Shown } from './useOpenWorkspace';

function SplitPreview({ fileName, chapters, previewing, failure }: { fileName: string; chapters: ChapterPreview[]; previewing: boolean; failure: string | null }) {
  return (
    <Spin spinning={previewing}>
      <div className="io-preview" data-testid="split-preview">
        {failure !== null || (chapters.length === 0 && !previewing) ? (
          <div className="io-status io-status-failed" data-testid="split-status">
            {failedSplitStatus(fileName, failure)}
          </div>
        ) : (
          <div className="io-status" data-testid="split-status">
            {splitStatus(fileName, chapters)}
          </div>
        )}
        {chapters.slice(0, 8).map((c, i) => (
          <div className="io-chapter" key={i}>
            <span className="io-chapter-title">{c.title}</span>
            <span className="io-hint">{thousands(c.word_count)} 字</span>
          </div>
        ))}
        {chapters.length > 8 ? <div className="io-hint">… 还有 {chapters.length - 8} 章</div> : null}
      </div>
    </Spin>
  );
}

export function NovelImportCard({ shown }: { shown: Shown }) {
  const { message } = App.useApp();
  const openWorkspace = useOpenWorkspace();
  const [s, dispatch] = useReducer(novelImportReducer, initialNovelImport);
  const seq = useRef(0);
  const aiStop = useRef<AiBibleStop | null>(null);

  // Only the newest preview's answer is shown, and none after the page is left.
  const preview = async (path: string, rule: string, custom: string | undefined) => {
    const n = ++seq.current;
    const current = () => n === seq.current && shown.current;
    dispatch({ type: 'set', fields: { previewing: true } });
    try {
      const chapters = await previewSplit(path, rule, custom);
      if (current()) dispatch({ type: 'previewed', chapters });
    } catch (e) {
      if (!current()) return;
      message.error(errorText(e));
      dispatch({ type: 'previewFailed', error: errorText(e) });
    }
  };

  const choose = async () => {
    const [picked] = await choosePaths({ filter: NOVEL_FILTER });
    if (!picked) return;
    dispatch({ type: 'picked', path: picked });
    void preview(picked, s.rule, customFor(s.rule, s.pattern));
  };
  const changeRule = (rule: string) => {
    dispatch({ type: 'set', fields: { rule } });
    if (rule !== 'regex' && s.path) void preview(s.path, rule, undefined);
  };
  const onPatternKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && s.path) void preview(s.path, 'regex', customFor('regex', s.pattern));
  };

  const run = async () => {
    if (!s.path) return void message.warning('请先选择文件');
    if (!s.title.trim()) return void message.warning('请填写作品名');
    dispatch({ type: 'set', fields: { importing: true } });
    const stop = new AiBibleStop();
    aiStop.current = stop;
    const id = await importNovelWork({
      title: s.title.trim(),
      path: s.path,
      rule: s.rule,
      custom: customFor(s.rule, s.pattern),
      withAi: s.withAi,
      stop,
      onAiStart: () => dispatch({ type: 'set', fields: { ai: 'running' } }),
    });
    aiStop.current = null;
    if (shown.current) dispatch({ type: 'set', fields: { ai: 'idle' } });
    if (id !== null && shown.current) await makeCurrent(id).then(openWorkspace, showError);
    if (shown.current) dispatch({ type: 'set', fields: { importing: false } });
  };
  const stopAi = () => {
    aiStop.current?.stop();
    dispatch({ type: 'set', fields: { ai: 'stopping' } });
  };

  return (
    <section className="io-card" aria-label="导入小说">
      <h3>导入小说</h3>
      <div className="io-drop" role="button" tabIndex={0} onClick={choose} onKeyDown={(e) => e.key === 'Enter' && choose()}>
        <InboxOutlined className="io-drop-icon" />
        <div>点击选择 .txt / .md 文件</div>
        <div className="io-hint">支持 UTF-8 / GBK 自动识别</div>
      </div>
      {s.path ? (
        <>
          <div className="io-row">
            <span className="io-label">章节切分</span>
            <Select
              aria-label="章节切分"
              value={s.rule}
              onChange={changeRule}
              options={SINGLE_RULES.map((r) => ({ value: r.value, label: r.label }))}
              style={{ minWidth: 160 }}
            />
          </div>
          {s.rule === 'regex' ? (
            <Input placeholder="自定义标题正则，回车预览" value={s.pattern} onChange={(e) => dispatch({ type: 'set', fields: { pattern: e.target.value } })} onKeyDown={onPatternKey} />
          ) : null}
          <SplitPreview fileName={s.fileName} chapters={s.chapters} previewing={s.previewing} failure={s.failure} />
          <Input addonBefore="作品名" placeholder="作品名" value={s.title} onChange={(e) => dispatch({ type: 'set', fields: { title: e.target.value } })} />
          <Checkbox checked={s.withAi} onChange={(e) => dispatch({ type: 'set', fields: { withAi: e.target.checked } })}>
            导入后用 AI 提取角色 / 世界观建档
          </Checkbox>
          <Button type="primary" block loading={s.importing} disabled={s.chapters.length === 0} onClick={run}>
            {s.withAi ? '导入并 AI 建档' : '导入为新作品'}
          </Button>
          {s.ai !== 'idle' ? (
            <Button block data-testid="io-ai-stop" loading={s.ai === 'stopping'} onClick={stopAi}>
              停止
            </Button>
          ) : null}
        </>
      ) : null}
    </section>
  );
}
