// "批量导入成品": Markdown files or work folders, previewed as editable
// rows, imported together (optionally with AI story bibles for the works
// that bring none).
import { useReducer, useRef } from 'react';
import { Alert, App, Button, Checkbox, Collapse, Input, Select, Tag } from 'antd';
import { errorText } from '../../../api/errors';
import { AiBibleStop, choosePaths, importBatchWorks, previewBatch } from '../actions';
import {
  BATCH_FILTER,
  BATCH_RULES,
  FRONT_MATTER_TEMPLATE,
  batchImportReducer,
  batchItems,
  createdLine,
  customFor,
  failedLine,
  importableRows,
  initialBatchImport,
  rowsFromUnits,
  type BatchMode,
  type BatchResult,
} from '../logic';
import { BatchTable } from './BatchTable';

const TEMPLATE = (
  <Collapse
    ghost
    size="small"
    items={[{ key: 't', label: '查看 front-matter 模板', children: <pre className="io-template">{FRONT_MATTER_TEMPLATE.join('\n')}</pre> }]}
  />
);

function BatchResultList({ result }: { result: BatchResult }) {
  return (
    <div className="io-result" data-testid="batch-result">
      <div>
        成功 {result.created.length} 部 · 失败 {result.failed.length} 部
      </div>
      {result.created.map((c) => (
        <div key={`c${c.project_id}`}>{createdLine(c)}</div>
      ))}
      {result.failed.map((f, i) => (
        <div key={`f${i}`}>
          <Tag color="red">失败</Tag>
          {failedLine(f)}
        </div>
      ))}
    </div>
  );
}

export function BatchImportCard({ onImported }: { onImported: () => void }) {
  const { message } = App.useApp();
  const [s, dispatch] = useReducer(batchImportReducer, initialBatchImport);
  const seq = useRef(0);
  const aiStop = useRef<AiBibleStop | null>(null);

  // Only the newest preview's answer is shown.
  const preview = async (paths: string[], mode: BatchMode, rule: string, custom: string | undefined) => {
    if (paths.length === 0) return;
    const n = ++seq.current;
    dispatch({ type: 'previewing' });
    try {
      const units = await previewBatch(paths, mode, rule, custom);
      if (n !== seq.current) return;
      dispatch({ type: 'set', fields: { rows: rowsFromUnits(units) } });
      if (units.length === 0) message.warning(mode === 'folder' ? '所选目录下未发现作品（需含 .md）' : '未发现可导入文件');
    } catch (e) {
      if (n !== seq.current) return;
      message.error(errorText(e));
      dispatch({ type: 'set', fields: { rows: [] } });
    } finally {
      if (n === seq.current) dispatch({ type: 'set', fields: { previewing: false } });
    }
  };

  const choose = async () => {
    const picked = s.mode === 'file' ? await choosePaths({ filter: BATCH_FILTER, multiple: true }) : await choosePaths({ directory: true, multiple: true });
    if (picked.length === 0) return;
    dispatch({ type: 'set', fields: { paths: picked } });
    void preview(picked, s.mode, s.rule, customFor(s.rule, s.pattern));
  };
  const changeRule = (rule: string) => {
    dispatch({ type: 'set', fields: { rule } });
    if (rule !== 'regex') void preview(s.paths, s.mode, rule, undefined);
  };

  const run = async () => {
    const items = batchItems(s.rows);
    if (items.length === 0) return void message.warning('没有可导入的作品（每部需至少切出 1 章）');
    dispatch({ type: 'set', fields: { importing: true } });
    const stop = new AiBibleStop();
    aiStop.current = stop;
    const result = await importBatchWorks({
      mode: s.mode,
      rule: s.rule,
      custom: customFor(s.rule, s.pattern),
      items,
      withAi: s.withAi,
      stop,
      onAiStep: (aiStep) => dispatch({ type: 'set', fields: stop.stopped ? { aiStep } : { aiStep, ai: 'running' } }),
    });
    aiStop.current = null;
    dispatch({ type: 'set', fields: { importing: false, aiStep: null, ai: 'idle', ...(result ? { result } : {}) } });
    if (result) onImported();
  };

  return (
    <section className="io-card" aria-label="批量导入成品">
      <h3>批量导入成品</h3>
      <Alert type="info" showIcon message="在 md 头部写 YAML front-matter，作品名 / 介绍 / 角色 / 世界观 / 时间线随成品一起导入（不写也能导，只切章节）" description={TEMPLATE} />
      <div className="io-row">
        <Button type={s.mode === 'file' ? 'primary' : 'default'} onClick={() => dispatch({ type: 'mode', mode: 'file' })}>
          每个 md = 一部
        </Button>
        <Button type={s.mode === 'folder' ? 'primary' : 'default'} onClick={() => dispatch({ type: 'mode', mode: 'folder' })}>
          每个文件夹 = 一部
        </Button>
        {s.mode === 'file' ? (
          <Select aria-label="批量章节切分" value={s.rule} onChange={changeRule} options={BATCH_RULES.map((r) => ({ value: r.value, label: r.label }))} style={{ minWidth: 200 }} />
        ) : null}
        <Button loading={s.previewing} onClick={choose}>
          {s.mode === 'file' ? '选择 md 文件（可多选）' : '选择作品文件夹'}
        </Button>
      </div>
      {s.mode === 'file' && s.rule === 'regex' ? (
        <Input
          placeholder="自定义标题正则，回车预览"
          value={s.pattern}
          onChange={(e) => dispatch({ type: 'set', fields: { pattern: e.target.value } })}
          onKeyDown={(e) => e.key === 'Enter' && void preview(s.paths, s.mode, 'regex', customFor('regex', s.pattern))}
        />
      ) : null}
      {s.rows.length > 0 ? <BatchTable rows={s.rows} onEdit={(source, field, value) => dispatch({ type: 'edit', source, field, value })} /> : null}
      <Checkbox checked={s.withAi} onChange={(e) => dispatch({ type: 'set', fields: { withAi: e.target.checked } })}>
        未带设定的作品，导入后用 AI 补角色 / 世界观
      </Checkbox>
      <Button type="primary" loading={s.importing} onClick={run}>
        {s.aiStep ? `AI 补设定 ${s.aiStep.i}/${s.aiStep.total}…` : `导入 ${importableRows(s.rows).length} 部作品`}
      </Button>
      {s.ai !== 'idle' ? (
        <Button
          data-testid="io-batch-ai-stop"
          loading={s.ai === 'stopping'}
          onClick={() => {
            aiStop.current?.stop();
            dispatch({ type: 'set', fields: { ai: 'stopping' } });
          }}
        >
          停止
        </Button>
      ) : null}
      {s.result ? <BatchResultList result={s.result} /> : null}
    </section>
  );
}
