import { useReducer } from 'react';
import { Alert, Button, Input, Modal } from 'antd';
import { PRODUCT_LIMITS } from '../../logic';
import { batchAddPoints } from '../actions';
import { PASTE_START, pasteReducer } from '../logic';

interface Props {
  productId: number;
  onClose(): void;
  /** Points were added: the product is read again. */
  onAdded(): Promise<unknown>;
}

/** "批量粘贴卖点": the back end splits, cleans and checks the lines; the dialog shows what it skipped. */
export function BatchPasteDialog({ productId, onClose, onAdded }: Props) {
  const [s, dispatch] = useReducer(pasteReducer, PASTE_START);
  const { text, busy, result, error } = s;

  const add = async () => {
    if (busy) return;
    dispatch({ type: 'adding' });
    const r = await batchAddPoints(productId, text);
    if ('error' in r) return dispatch({ type: 'failed', error: r.error });
    dispatch({ type: 'added', result: r.result });
    void onAdded().catch(() => {});
  };

  const footer = result
    ? [
        <Button key="done" type="primary" onClick={onClose}>
          完成
        </Button>,
      ]
    : [
        <Button key="cancel" onClick={onClose}>
          取消
        </Button>,
        <Button key="add" type="primary" loading={busy} disabled={text.trim() === ''} onClick={() => void add()}>
          添加
        </Button>,
      ];

  return (
    <Modal open title="批量粘贴卖点" width={640} maskClosable={false} onCancel={onClose} footer={footer}>
      <div className="pd-import" data-testid="batch-paste">
        {result ? (
          <>
            <Alert
              type={result.added.length > 0 ? 'success' : 'warning'}
              showIcon
              message={`新增 ${result.added.length} 条，跳过 ${result.skipped.length} 条`}
            />
            {result.skipped.length ? (
              <ul className="pd-warnings" data-testid="batch-skipped">
                {result.skipped.map((s, i) => (
                  <li key={i}>
                    <span className="pd-muted">{s.line === 0 ? '已有' : `第 ${s.line} 行`}</span> {s.text || '（空）'} — {s.reason}
                  </li>
                ))}
              </ul>
            ) : null}
          </>
        ) : (
          <>
            <div className="pd-muted">
              每行一条卖点。会自动去掉编号和项目符号（1. / 1、/ ① / 一、/ - / •），跳过空行、重复行，以及库里已有的卖点； 超过{' '}
              {PRODUCT_LIMITS.point} 字的行会被跳过并说明原因，不会被截断。
            </div>
            <Input.TextArea rows={10} value={text} placeholder={'1. 防水等级 IPX7\n2、续航 30 小时\n- 主动降噪'} onChange={(e) => dispatch({ type: 'set', fields: { text: e.target.value } })} />
          </>
        )}
        {error ? <Alert type="error" showIcon message={error} /> : null}
      </div>
    </Modal>
  );
}
