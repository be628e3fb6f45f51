import { useEffect, useRef, useState } from 'react';
import { Alert, App, Button, Checkbox, Input, Modal, Select, Tag, Tooltip } from 'antd';
import { useNavigate } from 'react-router';
import { aiApi, cancelAiRequest, newRequestId, productApi } from '../../../api/commands';
import { errorText, handleProviderNotConfigured, isCancelled } from '../../../api/errors';
import type { ExtractPointsResult } from '../../../api/types';
import {
  draftRows,
  DUPLICATE_DRAFT_REASON,
  extractionRefusal,
  NO_CHAT_PROVIDER,
  POINT_KIND_OPTIONS,
  PRODUCT_LIMITS,
  writeReport,
  type DraftRow,
} from '../logic';

interface Props {
  productId: number;
  /** The product's points now. */
  points: number;
  ready: boolean;
  onClose(): void;
  onAdded(): Promise<unknown>;
}

// The one live extraction of the whole page: starting one stops the one
// before, even when its dialog has gone.
let liveRequest: string | null = null;

const NOTICE =
  'AI 生成，仅供参考：卖点由 AI 从你粘贴的资料里摘录归纳，「依据」会和原文逐字核对，核对不上的标黄并清空。写入前请逐条核对； 勾选后才会写入卖点库，关闭弹窗不写入任何内容。每次提炼会向对话供应商发出请求并计入用量（估算）。';

/** "AI 提炼卖点": drafts from pasted product material, written only once ticked. */
export function ExtractDialog({ productId, points, ready, onClose, onAdded }: Props) {
  const { message } = App.useApp();
  const navigate = useNavigate();
  const [source, setSource] = useState('');
  const [stage, setStage] = useState<'paste' | 'review'>('paste');
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [rows, setRows] = useState<DraftRow[]>([]);
  const [result, setResult] = useState<ExtractPointsResult | null>(null);
  const [written, setWritten] = useState(0);
  const [writing, setWriting] = useState(false);
  const [showDropped, setShowDropped] = useState(false);
  const mounted = useRef(true);
  const requestId = useRef<string | null>(null);
  const full = points >= PRODUCT_LIMITS.pointsPerProduct;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      const id = requestId.current;
      if (id) {
        cancelAiRequest(id);
        if (liveRequest === id) liveRequest = null;
        requestId.current = null;
      }
    };
  }, []);

  const extract = async () => {
    const refusal = extractionRefusal(ready, points, source);
    if (refusal) return setError(refusal);
    setError(null);
    if (liveRequest) cancelAiRequest(liveRequest);
    const id = newRequestId();
    liveRequest = id;
    requestId.current = id;
    setRunning(true);
    try {
      const r = await aiApi.aiExtractProductPoints({ product_id: productId, source_text: source }, id);
      if (!mounted.current || requestId.current !== id) return;
      setResult(r);
      setRows(draftRows(r));
      setWritten(0);
      setShowDropped(false);
      setStage('review');
    } catch (e) {
      if (!mounted.current || requestId.current !== id || isCancelled(e)) return;
      if (!handleProviderNotConfigured(e, navigate)) setError(errorText(e));
    } finally {
      if (liveRequest === id) liveRequest = null;
      if (requestId.current === id) {
        requestId.current = null;
        if (mounted.current) setRunning(false);
      }
    }
  };

  const close = () => {
    const id = requestId.current;
    if (id) {
      cancelAiRequest(id);
      if (liveRequest === id) liveRequest = null;
      requestId.current = null;
      message.info('已关闭并取消提炼，不会再发新的请求。已发出的请求仍会计入用量（估算），返回的结果会被丢弃');
    }
    onClose();
  };

  const patch = (key: number, change: Partial<DraftRow>) => setRows((rs) => rs.map((r) => (r.key === key ? { ...r, ...change } : r)));

  const write = async () => {
    if (writing) return;
    setWriting(true);
    const done = new Set<number>();
    const errors = new Map<number, string>();
    for (const r of rows) {
      if (!r.checked) continue;
      const text = r.text.trim();
      if (!text) {
        errors.set(r.key, '卖点内容不能为空');
        continue;
      }
      try {
        await productApi.addProductPoint(productId, { text, evidence: r.evidence, kind: r.kind, enabled: true });
        done.add(r.key);
      } catch (e) {
        errors.set(r.key, errorText(e));
      }
    }
    if (done.size > 0) await onAdded().catch(() => {});
    if (!mounted.current) return;
    setRows((rs) => rs.filter((r) => !done.has(r.key)).map((r) => ({ ...r, error: errors.get(r.key) ?? null })));
    setWritten((w) => w + done.size);
    setWriting(false);
    if (errors.size === 0) message.success(writeReport(done.size, 0));
    else message.warning(writeReport(done.size, errors.size));
  };

  const checked = rows.filter((r) => r.checked).length;
  const duplicates = result?.dropped.filter((d) => d.reason === DUPLICATE_DRAFT_REASON).length ?? 0;
  const footer =
    stage === 'paste'
      ? [
          <Button key="cancel" onClick={close}>
            取消
          </Button>,
          <Tooltip key="go" title={!ready ? NO_CHAT_PROVIDER : full ? '卖点已满' : undefined}>
            <Button type="primary" disabled={!ready || full} loading={running} onClick={() => void extract()}>
              {running ? '提炼中…' : '提炼'}
            </Button>
          </Tooltip>,
        ]
      : [
          <Button key="close" onClick={close}>
            {written > 0 ? '完成' : '关闭（不写入）'}
          </Button>,
          <Button key="again" disabled={writing} onClick={() => setStage('paste')}>
            重新粘贴
          </Button>,
          <Button key="write" type="primary" disabled={checked === 0} loading={writing} onClick={() => void write()}>
            写入勾选的 {checked} 条
          </Button>,
        ];

  return (
    <Modal open title="AI 提炼卖点" width={760} maskClosable={false} onCancel={close} footer={footer}>
      <div className="pd-import" data-testid="extract-dialog">
        <Alert type="info" showIcon message={NOTICE} />
        {!ready ? <Alert type="warning" showIcon message={`${NO_CHAT_PROVIDER}：请先在「设置 → 聊天」添加并启用带 API Key 的聊天供应商`} /> : null}
        {full ? <Alert type="warning" showIcon message={`卖点已满（${points} / ${PRODUCT_LIMITS.pointsPerProduct}），无法再提炼`} /> : null}
        {stage === 'paste' ? (
          <>
            <Input.TextArea
              autoFocus
              rows={10}
              value={source}
              disabled={running}
              placeholder="粘贴商品详情页 / 说明书 / 参数表的文字（上限 2 MB）"
              onChange={(e) => setSource(e.target.value)}
            />
            {running ? <div className="pd-muted">正在提炼…关闭弹窗即取消（不再发新的请求），但已发出的请求仍会计入用量（估算），结果会被丢弃。</div> : null}
          </>
        ) : (
          <>
            <div className="pd-row" data-testid="extract-summary">
              <span>
                得到 {result?.drafts.length ?? 0} 条候选（本次最多 {result?.max_drafts ?? 0} 条）
              </span>
              {written > 0 ? <span>已写入 {written} 条</span> : null}
              {duplicates > 0 ? <span>重复被丢 {duplicates} 条（与已有卖点或本次其他草稿重复）</span> : null}
              {result && result.dropped.length > 0 ? (
                <Button type="link" size="small" onClick={() => setShowDropped((s) => !s)}>
                  共丢弃 {result.dropped.length} 条，查看原因
                </Button>
              ) : null}
            </div>
            {showDropped && result ? (
              <ul className="pd-warnings">
                {result.dropped.map((d, i) => (
                  <li key={i}>
                    {d.text || '（空）'} — {d.reason}
                  </li>
                ))}
              </ul>
            ) : null}
            {rows.length === 0 ? (
              <div className="pd-muted">{written > 0 ? '勾选的候选都已写入。' : '没有可用的候选。可以换一段资料再试。'}</div>
            ) : (
              <div className="pd-drafts">
                {rows.map((r) => (
                  <div
                    key={r.key}
                    data-testid="draft-row"
                    className={`pd-draft${r.unverified ? ' pd-draft-unverified' : ''}${r.error ? ' pd-draft-failed' : ''}`}
                  >
                    <div className="pd-row">
                      <Checkbox checked={r.checked} disabled={writing} onChange={(e) => patch(r.key, { checked: e.target.checked })} />
                      <Select
                        size="small"
                        style={{ width: 88 }}
                        value={r.kind}
                        disabled={writing}
                        options={[...POINT_KIND_OPTIONS]}
                        onChange={(kind) => patch(r.key, { kind })}
                      />
                      <Input.TextArea
                        autoSize={{ minRows: 1, maxRows: 4 }}
                        value={r.text}
                        disabled={writing}
                        onChange={(e) => patch(r.key, { text: e.target.value, error: null })}
                      />
                    </div>
                    <div className="pd-muted">依据：{r.evidence || '（无）'}</div>
                    {r.unverified ? (
                      <div className="pd-warn">依据没有在你粘贴的原文里找到（可能是 AI 改写或编造），已清空。写入前请自己核对这条卖点是否属实。</div>
                    ) : null}
                    <div>
                      {r.kindDefaulted ? <Tag color="warning">AI 给的类型无法识别，已按「功能」</Tag> : null}
                      {r.riskTerms.map((t) => (
                        <Tooltip key={t} title="体检词库里严重度为「高」的词，只提示，不影响写入">
                          <Tag color="error">含高风险词「{t}」</Tag>
                        </Tooltip>
                      ))}
                    </div>
                    {r.error ? <div className="pd-error">写入失败：{r.error}</div> : null}
                  </div>
                ))}
              </div>
            )}
          </>
        )}
        {error ? <Alert type="error" showIcon message={error} /> : null}
      </div>
    </Modal>
  );
}
