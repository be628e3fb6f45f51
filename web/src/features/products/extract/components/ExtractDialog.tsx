import { useEffect, useReducer, useRef } from 'react';
import { Alert, Button, Input, Modal, Tooltip } from 'antd';
import { useNavigate } from 'react-router';
import { feedback } from '../../../../lib/feedback';
import { extractionRefusal, NO_CHAT_PROVIDER, PRODUCT_LIMITS } from '../../logic';
import { CLOSED_WHILE_RUNNING, reportWritten, runExtraction, stopExtraction, writeDrafts, type ExtractRun } from '../actions';
import { EXTRACT_START, extractReducer } from '../logic';
import { DraftList, DraftSummary } from './DraftList';

interface Props {
  productId: number;
  /** The product's points now. */
  points: number;
  ready: boolean;
  onClose(): void;
  onAdded(): Promise<unknown>;
}

const NOTICE =
  'AI 生成，仅供参考：卖点由 AI 从你粘贴的资料里摘录归纳，「依据」会和原文逐字核对，核对不上的标黄并清空。写入前请逐条核对； 勾选后才会写入卖点库，关闭弹窗不写入任何内容。每次提炼会向对话供应商发出请求并计入用量（估算）。';

/** "AI 提炼卖点": drafts from pasted product material, written only once ticked. */
export function ExtractDialog({ productId, points, ready, onClose, onAdded }: Props) {
  const navigate = useNavigate();
  const [s, dispatch] = useReducer(extractReducer, EXTRACT_START);
  const run = useRef<ExtractRun>({ id: null, alive: true });
  const full = points >= PRODUCT_LIMITS.pointsPerProduct;

  // A dialog removed for any reason ends its request.
  useEffect(() => {
    const mine = run.current;
    mine.alive = true;
    return () => {
      mine.alive = false;
      stopExtraction(mine);
    };
  }, []);

  const extract = () => {
    const refusal = extractionRefusal(ready, points, s.source);
    if (refusal) return dispatch({ type: 'set', fields: { error: refusal } });
    void runExtraction(run.current, { productId, source: s.source }, dispatch, navigate);
  };

  const stop = () => {
    if (stopExtraction(run.current)) dispatch({ type: 'ended' });
  };

  const close = () => {
    if (stopExtraction(run.current)) feedback().message.info(CLOSED_WHILE_RUNNING);
    onClose();
  };

  const write = async () => {
    if (s.writing) return;
    dispatch({ type: 'writing' });
    const { done, errors } = await writeDrafts(productId, s.rows, onAdded);
    if (!run.current.alive) return;
    dispatch({ type: 'wrote', done, errors });
    reportWritten(done.size, errors.size);
  };

  const checked = s.rows.filter((r) => r.checked).length;
  const footer =
    s.stage === 'paste'
      ? [
          <Button key="cancel" onClick={close}>
            取消
          </Button>,
          s.running ? (
            <Button key="stop" danger onClick={stop}>
              停止
            </Button>
          ) : null,
          <Tooltip key="go" title={!ready ? NO_CHAT_PROVIDER : full ? '卖点已满' : undefined}>
            <Button type="primary" disabled={!ready || full} loading={s.running} onClick={extract}>
              {s.running ? '提炼中…' : '提炼'}
            </Button>
          </Tooltip>,
        ]
      : [
          <Button key="close" onClick={close}>
            {s.written > 0 ? '完成' : '关闭（不写入）'}
          </Button>,
          <Button key="again" disabled={s.writing} onClick={() => dispatch({ type: 'paste-again' })}>
            重新粘贴
          </Button>,
          <Button key="write" type="primary" disabled={checked === 0} loading={s.writing} onClick={() => void write()}>
            写入勾选的 {checked} 条
          </Button>,
        ];

  return (
    <Modal open title="AI 提炼卖点" width={760} maskClosable={false} onCancel={close} footer={footer}>
      <div className="pd-import" data-testid="extract-dialog">
        <Alert type="info" showIcon message={NOTICE} />
        {!ready ? <Alert type="warning" showIcon message={`${NO_CHAT_PROVIDER}：请先在「设置 → 聊天」添加并启用带 API Key 的聊天供应商`} /> : null}
        {full ? <Alert type="warning" showIcon message={`卖点已满（${points} / ${PRODUCT_LIMITS.pointsPerProduct}），无法再提炼`} /> : null}
        {s.stage === 'paste' ? (
          <>
            <Input.TextArea
              autoFocus
              rows={10}
              value={s.source}
              disabled={s.running}
              placeholder="粘贴商品详情页 / 说明书 / 参数表的文字（上限 2 MB）"
              onChange={(e) => dispatch({ type: 'set', fields: { source: e.target.value } })}
            />
            {s.running ? <div className="pd-muted">正在提炼…关闭弹窗即取消（不再发新的请求），但已发出的请求仍会计入用量（估算），结果会被丢弃。</div> : null}
          </>
        ) : (
          <>
            <DraftSummary result={s.result} written={s.written} showDropped={s.showDropped} onToggleDropped={() => dispatch({ type: 'toggle-dropped' })} />
            <DraftList rows={s.rows} written={s.written} writing={s.writing} onChange={(key, change) => dispatch({ type: 'row', key, change })} />
          </>
        )}
        {s.error ? <Alert type="error" showIcon message={s.error} /> : null}
      </div>
    </Modal>
  );
}
