import { Alert, Button, Input, Radio, Select } from 'antd';
import type { LexiconImportResult } from '../../../../api/types';
import { chooseLexiconFile, importLexicon } from '../actions';
import { canImport, importResultLine, type ImportMode, type LexiconEvent, type LexiconState, type Severity } from '../logic';

interface Props {
  s: LexiconState;
  dispatch(e: LexiconEvent): void;
  onChanged(): void;
}

/** The import form: pasted text or a file, the source note, the mode and the default severity. */
export function LexiconImport({ s, dispatch, onChanged }: Props) {
  return (
    <div className="cp-import">
      <p className="cp-muted">
        导入词表：txt 一行一词（# 开头是注释）；csv / tsv 可带表头（词 / 分类 / 备注 / 严重度），没有表头时按这个顺序取列。
        粘贴：一行一个词；含制表符时（从表格软件复制的多列内容）每行都按同样的列解析；逗号分隔的表格（半角、全角逗号都可以）请在第一行写表头，或改用文件导入。
        粘贴文本最多 2 MB，文件最多 10 MB，最多 10000 个词。
      </p>
      <Input.TextArea
        rows={4}
        value={s.text}
        disabled={s.file !== null}
        aria-label="粘贴词表"
        placeholder="粘贴词表：一行一个词，也可以从表格软件复制多列"
        onChange={(e) => dispatch({ type: 'set', fields: { text: e.target.value } })}
      />
      {s.text.length > 500_000 ? <Alert type="warning" showIcon title="文本较长，超过 2 MB 会被拒绝，建议改用文件导入。" /> : null}
      <div className="cp-import-row">
        <Button size="small" onClick={() => void chooseLexiconFile(dispatch)}>
          选择文件…
        </Button>
        {s.file ? (
          <>
            <span className="cp-path">{s.file}</span>
            <Button size="small" type="link" onClick={() => dispatch({ type: 'file', path: null })}>
              不用文件
            </Button>
          </>
        ) : (
          <span className="cp-muted">或选择 txt / csv / tsv 文件（会覆盖上面的粘贴文本）</span>
        )}
      </div>
      <div className="cp-field-label">来源备注（必填）</div>
      <Input
        value={s.source}
        maxLength={200}
        aria-label="来源备注"
        placeholder="例如：某平台规则页名称 + 日期"
        onChange={(e) => dispatch({ type: 'set', fields: { source: e.target.value } })}
      />
      <div className="cp-import-row">
        <Radio.Group value={s.mode} onChange={(e) => dispatch({ type: 'set', fields: { mode: e.target.value as ImportMode } })}>
          <Radio value="replace">替换现有自定义词库</Radio>
          <Radio value="append">并入现有</Radio>
        </Radio.Group>
        <span>没有严重度列时按</span>
        <Select<Severity>
          style={{ width: 110 }}
          size="small"
          value={s.severity}
          onChange={(severity) => dispatch({ type: 'set', fields: { severity } })}
          aria-label="默认严重度"
          options={[
            { value: 'hint', label: '低（提示）' },
            { value: 'medium', label: '中' },
            { value: 'high', label: '高' },
          ]}
        />
      </div>
      <div className="cp-import-row">
        <Button type="primary" loading={s.busy} disabled={!canImport(s)} onClick={() => void importLexicon(s, dispatch, onChanged)}>
          导入
        </Button>
        {s.source.trim() === '' ? <span className="cp-muted">先写来源备注，方便以后回头核对</span> : null}
      </div>
      {s.importError ? <Alert type="error" showIcon title={s.importError} /> : null}
      {s.result ? <ImportResult result={s.result} /> : null}
    </div>
  );
}

function ImportResult({ result }: { result: LexiconImportResult }) {
  return (
    <Alert
      type={result.skipped_total > 0 ? 'warning' : 'success'}
      showIcon
      title={importResultLine(result)}
      description={
        result.skipped.length > 0 || result.skipped_total > result.skipped.length ? (
          <div className="cp-skipped">
            {result.skipped.map((s, i) => (
              <div key={i}>
                第 {s.line} 行「{s.term}」：{s.reason}
              </div>
            ))}
            {result.skipped_total > result.skipped.length ? (
              <div>……还有 {result.skipped_total - result.skipped.length} 个未逐条列出</div>
            ) : null}
          </div>
        ) : undefined
      }
    />
  );
}
