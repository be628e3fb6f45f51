import { Alert, Button, Collapse, Input, Modal, Radio, Select, Table, Tag } from 'antd';
import { useEffect, useState } from 'react';
import { complianceApi } from '../../../api/commands';
import { errorText } from '../../../api/errors';
import { openDialog, openUrl } from '../../../api/platform';
import type { ComplianceBoundaryInfo, ComplianceInfo, CustomLexiconSummary, CustomTerm, LexiconImportResult } from '../../../api/types';
import { feedback } from '../../../lib/feedback';
import { ruleList, ruleWording, severityLabel } from '../logic';
import { useComplianceStore } from '../store';

type Severity = 'hint' | 'medium' | 'high';

function dash(v: string | number | undefined | null): string {
  return v === undefined || v === null || v === '' ? '—' : String(v);
}

function RuleBody({ r }: { r: ComplianceBoundaryInfo }) {
  const lines: string[] = [];
  if (!r.covered_by_term) {
    if (r.next_any.length > 0) lines.push(`后接这些时不提示（共 ${r.next_any.length} 种）：${r.next_any.join(' / ')}`);
    if (r.prev_any.length > 0) lines.push(`前面紧挨这些时不提示（共 ${r.prev_any.length} 种）：${r.prev_any.join(' / ')}`);
  }
  const only = r.prev_only_if_next_any ?? [];
  if (only.length > 0)
    lines.push(`但只在后面是句末，或紧跟这些时才不提示（共 ${only.length} 种），其它一律照常提示：${ruleList(only, true)}`);
  const onlyExcept = r.prev_only_except_next_any ?? [];
  if (onlyExcept.length > 0) lines.push(`但后面是这些时不算放行、照常提示：${ruleList(onlyExcept, true)}`);
  const except = r.except_next_any ?? [];
  if (except.length > 0) lines.push(`例外，后接这些时照常提示（共 ${except.length} 种）：${except.join(' / ')}`);
  if (r.basis) lines.push(`依据：${r.basis}`);
  if (r.note) lines.push(r.note);
  return (
    <div className="cp-rule">
      {lines.map((l, i) => (
        <div key={i}>{l}</div>
      ))}
    </div>
  );
}

function overlapLine(s: CustomLexiconSummary): string | null {
  const b = s.builtin_overlap ?? 0;
  const strict = s.strict_only_overlap ?? 0;
  let out = '';
  if (b > 0) out += `其中 ${b} 个词与内置词同名，已由内置词条接管：体检按内置词条的严重度、依据与边界规则提示。`;
  if (strict > 0)
    out += `${b > 0 ? '另有' : '其中'} ${strict} 个词与只在严格语境检查的内置词同名：平时按你设的严重度提示，严格语境下由内置词条接管。`;
  return out || null;
}

/** Where the built-in lexicon comes from, its boundary rules, and the writer's own terms. */
export function LexiconDialog({ info, onClose, onChanged }: { info: ComplianceInfo | null; onClose(): void; onChanged(): void }) {
  const [summary, setSummary] = useState<CustomLexiconSummary | null>(null);
  const [summaryError, setSummaryError] = useState<string | null>(null);
  const [text, setText] = useState('');
  const [file, setFile] = useState<string | null>(null);
  const [source, setSource] = useState('');
  const [mode, setMode] = useState<'replace' | 'append'>('replace');
  const [severity, setSeverity] = useState<Severity>('hint');
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<LexiconImportResult | null>(null);
  const [importError, setImportError] = useState<string | null>(null);
  const [entries, setEntries] = useState<CustomTerm[] | null>(null);
  const [loadingEntries, setLoadingEntries] = useState(false);

  const readSummary = () =>
    complianceApi.getCustomLexiconSummary().then(
      (s) => {
        setSummary(s);
        setSummaryError(null);
      },
      (e) => setSummaryError(errorText(e)),
    );
  useEffect(() => void readSummary(), []);

  const changed = () => {
    setEntries(null);
    void readSummary();
    useComplianceStore.getState().bumpVersion();
    onChanged();
  };

  const chooseFile = async () => {
    try {
      const path = await openDialog({ multiple: false, filters: [{ name: '词表文件（txt / csv / tsv）', extensions: ['txt', 'csv', 'tsv'] }] });
      if (typeof path === 'string') {
        setFile(path);
        setText('');
      }
    } catch (e) {
      feedback().message.error(`打开文件选择框失败：${errorText(e)}`);
    }
  };

  const runImport = async () => {
    setImportError(null);
    setResult(null);
    setBusy(true);
    try {
      const r = await complianceApi.importCustomLexicon({
        file_path: file,
        text: file ? null : text,
        source: source.trim(),
        mode,
        default_severity: severity,
      });
      setResult(r);
      feedback().message.success(`已导入 ${r.imported} 个词${r.skipped_total > 0 ? `，跳过 ${r.skipped_total} 个` : ''}`);
      setText('');
      setFile(null);
      changed();
    } catch (e) {
      setImportError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const viewEntries = async () => {
    setLoadingEntries(true);
    try {
      const l = await complianceApi.getCustomLexicon();
      setEntries(l?.entries ?? []);
    } catch (e) {
      feedback().message.error(errorText(e));
    } finally {
      setLoadingEntries(false);
    }
  };

  const clear = () =>
    feedback().confirm({
      title: '清除自定义词库？',
      content: `将删除你导入的全部 ${summary?.count ?? 0} 个自定义词。内置词库和商品卡里的禁用词不受影响；已有的忽略记录会保留。`,
      okText: '清除',
      okDanger: true,
      cancelText: '取消',
      onOk: async () => {
        try {
          await complianceApi.clearCustomLexicon();
        } catch (e) {
          feedback().message.error(errorText(e));
          throw e;
        }
        feedback().message.success('已清除自定义词库');
        setResult(null);
        changed();
      },
    });

  const empty = !summary || summary.count === 0;
  const canImport = source.trim() !== '' && (file !== null || text.trim() !== '');
  const overlap = summary ? overlapLine(summary) : null;
  const lex = info?.lexicon;

  return (
    <Modal
      open
      centered
      width={760}
      title="词库说明与自定义词库"
      maskClosable={false}
      onCancel={onClose}
      footer={<Button onClick={onClose}>关闭</Button>}
      styles={{ body: { maxHeight: 'calc(100vh - 220px)', overflowY: 'auto' } }}
    >
      <h4>内置词库与依据来源</h4>
      {info && lex ? (
        <div className="cp-lex-section">
          <p>
            词库版本 v{lex.version}；内置 {lex.builtin_entries} 条词 + {info.rule_count} 条「必须包含」规则。
            内置词条分两类：一类是法条 / 执法指南原文里直接出现的用语，标「法条原词」，逐条标注依据条款；
            另一类是项目维护者按法条列举的情形归纳的近似词，标「类别词（归纳）」，不是官方列举，同样写明所依据的条款。
            其中疗效 / 安全性断言类的近似词（如「治愈」「治疗」「无副作用」）只在严格语境下检查：商品开启了严格模式，
            或品类属于医疗、医疗美容（医美）、药品、医疗器械、保健食品、特殊医学用途配方食品。不内置第三方整理的违禁词大全。
          </p>
          <p>
            《中华人民共和国广告法》版本：{dash(lex.statute_revision)}；核对日期：{dash(lex.statute_verified_on)}。
          </p>
          <p>
            《广告绝对化用语执法指南》版本：{dash(info.guide_revision)}；核对日期：{dash(info.guide_verified_on)}。
          </p>
          <p>
            《广告法》来源：
            <a className="cp-link" onClick={() => openUrl(info.statute_source_url)}>
              {info.statute_source_url}
            </a>
          </p>
          <p>
            《广告绝对化用语执法指南》来源：
            <a className="cp-link" onClick={() => openUrl(info.guide_source_url)}>
              {info.guide_source_url}
            </a>
          </p>
          <p className="cp-muted">
            法规会修订，词库不会自动更新；以上日期是应用内词库对照法条原文的时间，不代表此后的法规状态。
          </p>
        </div>
      ) : (
        <Alert type="warning" showIcon title="词库说明暂时读取失败，请关闭后重新打开体检抽屉" />
      )}

      <h4>边界排除规则</h4>
      <p className="cp-muted">
        匹配时有一组边界规则（对内置词和自定义词都生效）：「第一步」「最近」这类序数 / 时序用法、「第一手资料」这类「一手」说法、
        「治愈系」这类题材 / 风格用法、「特效镜头」这类视频制作用语、「电影特效太震撼」「加个特效。」这类前面是制作语境词、
        后面只跟句末 / 标点 / 少数中性用语的写法、「1100%」这类前面紧挨数字的写法，不当作命中；
        归纳词正好落在法条原词里时（如「治愈」在「治愈率」里），只按法条原词提示一次，不重复提示。
        它们是项目维护者归纳的启发式规则，不是官方列举；「第一名」「销量第一」之类排名说法、「特效药」「电影特效祛痘」「到店做个特效调理」之类功效 / 服务说法、「100%以上」都不在排除之列。
        体检结果里“已按边界规则自动跳过”的处数只算不当作命中的那些；去重的那一处已由法条原词提示，不计入。
      </p>
      {info && info.boundary_rules.length > 0 ? (
        <Collapse size="small" items={info.boundary_rules.map((r) => ({ key: r.id, label: ruleWording(r), children: <RuleBody r={r} /> }))} />
      ) : (
        <p className="cp-muted">（没有读到规则）</p>
      )}

      <div className="cp-lex-head">
        <h4>自定义词库</h4>
        {summary ? <Tag>{summary.count > 0 ? `${summary.count} 个词` : '还没有导入'}</Tag> : null}
        <span className="cp-row-end">
          <Button size="small" loading={loadingEntries} disabled={empty} onClick={() => void viewEntries()}>
            查看词条
          </Button>
          <Button size="small" danger disabled={empty} onClick={clear}>
            清除
          </Button>
        </span>
      </div>
      <p className="cp-muted">
        自定义词只是你自己的提示词，来源由你负责：本应用不核实它们是否有法律依据，命中后的依据显示为「用户自定义词库：你填的来源备注」。
        词按字面匹配，不是正则（含 .* ( [ 的词就是普通文字）。
        与内置词同名的自定义词以内置词条为准（严重度、依据、边界规则都按内置），导入时会跳过；只在严格语境检查的内置词（如「治愈」「治疗」）例外：
        平时按你设的严重度提示，严格语境下以内置词条为准。
      </p>
      {summaryError ? <Alert type="error" showIcon title={summaryError} /> : null}
      {summary && summary.count > 0 ? (
        <p>
          来源备注：{summary.source || '未注明来源'}；导入时间：{summary.imported_at || '—'}
        </p>
      ) : null}
      {overlap ? <p>{overlap}</p> : null}
      {entries !== null ? (
        entries.length > 0 ? (
          <Table<CustomTerm>
            size="small"
            rowKey={(e) => e.term}
            dataSource={entries}
            pagination={{ pageSize: 10 }}
            columns={[
              { title: '词', dataIndex: 'term' },
              { title: '分类', dataIndex: 'category', width: 90 },
              { title: '严重度', dataIndex: 'severity', width: 70, render: (s: string) => severityLabel(s) },
              { title: '备注', dataIndex: 'note' },
            ]}
          />
        ) : (
          <p className="cp-muted">自定义词库是空的。</p>
        )
      ) : null}

      <div className="cp-import">
        <p className="cp-muted">
          导入词表：txt 一行一词（# 开头是注释）；csv / tsv 可带表头（词 / 分类 / 备注 / 严重度），没有表头时按这个顺序取列。
          粘贴：一行一个词；含制表符时（从表格软件复制的多列内容）每行都按同样的列解析；逗号分隔的表格（半角、全角逗号都可以）请在第一行写表头，或改用文件导入。
          粘贴文本最多 2 MB，文件最多 10 MB，最多 10000 个词。
        </p>
        <Input.TextArea
          rows={4}
          value={text}
          disabled={file !== null}
          aria-label="粘贴词表"
          placeholder="粘贴词表：一行一个词，也可以从表格软件复制多列"
          onChange={(e) => setText(e.target.value)}
        />
        {text.length > 500_000 ? <Alert type="warning" showIcon title="文本较长，超过 2 MB 会被拒绝，建议改用文件导入。" /> : null}
        <div className="cp-import-row">
          <Button size="small" onClick={() => void chooseFile()}>
            选择文件…
          </Button>
          {file ? (
            <>
              <span className="cp-path">{file}</span>
              <Button size="small" type="link" onClick={() => setFile(null)}>
                不用文件
              </Button>
            </>
          ) : (
            <span className="cp-muted">或选择 txt / csv / tsv 文件（会覆盖上面的粘贴文本）</span>
          )}
        </div>
        <div className="cp-field-label">来源备注（必填）</div>
        <Input
          value={source}
          maxLength={200}
          aria-label="来源备注"
          placeholder="例如：某平台规则页名称 + 日期"
          onChange={(e) => setSource(e.target.value)}
        />
        <div className="cp-import-row">
          <Radio.Group value={mode} onChange={(e) => setMode(e.target.value as 'replace' | 'append')}>
            <Radio value="replace">替换现有自定义词库</Radio>
            <Radio value="append">并入现有</Radio>
          </Radio.Group>
          <span>没有严重度列时按</span>
          <Select<Severity>
            style={{ width: 110 }}
            size="small"
            value={severity}
            onChange={setSeverity}
            aria-label="默认严重度"
            options={[
              { value: 'hint', label: '低（提示）' },
              { value: 'medium', label: '中' },
              { value: 'high', label: '高' },
            ]}
          />
        </div>
        <div className="cp-import-row">
          <Button type="primary" loading={busy} disabled={!canImport} onClick={() => void runImport()}>
            导入
          </Button>
          {source.trim() === '' ? <span className="cp-muted">先写来源备注，方便以后回头核对</span> : null}
        </div>
        {importError ? <Alert type="error" showIcon title={importError} /> : null}
        {result ? (
          <Alert
            type={result.skipped_total > 0 ? 'warning' : 'success'}
            showIcon
            title={`导入 ${result.imported} 个词${result.replaced ? '（已替换原词库）' : ''}；跳过 ${result.skipped_total} 个；现共 ${result.total_custom} 个自定义词${result.encoding ? `；文件编码 ${result.encoding}` : ''}`}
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
        ) : null}
      </div>
    </Modal>
  );
}
