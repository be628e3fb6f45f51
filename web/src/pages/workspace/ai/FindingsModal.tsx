import { Button, Modal, Spin } from 'antd';
import { levelLook } from '../../../lib/reviewLevel';
import type { ConflictItem, ReviewItem } from './panelLogic';

interface Common {
  open: boolean;
  loading: boolean;
  /** A stream is running: the repair would have to wait. */
  streaming: boolean;
  onClose(): void;
}

const CONFLICT_LOOK = levelLook('冲突');

/** "AI 审校": the findings of the review, with a version before editing and the repair. */
export function ReviewModal(
  props: Common & { items: ReviewItem[]; onSnapshot(): void; snapshotting: boolean; onRepair(): void },
) {
  const { open, loading, items, streaming, onClose, onSnapshot, snapshotting, onRepair } = props;
  return (
    <Modal
      title="AI 审校"
      open={open}
      width={600}
      onCancel={onClose}
      destroyOnHidden
      footer={[
        <Button key="snap" disabled={loading} loading={snapshotting} onClick={onSnapshot}>
          修改前存为版本
        </Button>,
        <Button key="close" onClick={onClose}>
          知道了
        </Button>,
        <Button key="fix" type="primary" disabled={loading || items.length === 0 || streaming} onClick={onRepair}>
          一键修复
        </Button>,
      ]}
    >
      {loading ? (
        <div className="ai-findings-loading">
          <Spin size="small" /> 正在对照设定集与前文审校本章…
        </div>
      ) : items.length === 0 ? (
        <div className="ai-findings-empty">未发现明显问题，本章质量不错 👍</div>
      ) : (
        <div className="ai-findings" data-testid="review-findings">
          <div className="ai-findings-head">共 {items.length} 条建议（仅供参考，不会自动改动正文）</div>
          {items.map((f, i) => (
            <div key={i} className="ai-finding">
              <div className="ai-finding-top">
                <span className="ai-tag" style={levelLook(f.level)}>
                  {f.level || '建议'}
                </span>
                <span className="ai-finding-where">{f.location}</span>
              </div>
              <div className="ai-finding-issue">{f.issue}</div>
              {f.suggestion ? <div className="ai-finding-fix">建议：{f.suggestion}</div> : null}
            </div>
          ))}
        </div>
      )}
    </Modal>
  );
}

/** "一致性检查": hard conflicts with the story bible, each naming the entry it breaks. */
export function ConsistencyModal(props: Common & { items: ConflictItem[]; onRepair(): void }) {
  const { open, loading, items, streaming, onClose, onRepair } = props;
  return (
    <Modal
      title="一致性检查（设定冲突）"
      open={open}
      width={600}
      onCancel={onClose}
      destroyOnHidden
      footer={[
        <Button key="close" onClick={onClose}>
          知道了
        </Button>,
        <Button key="fix" type="primary" disabled={loading || items.length === 0 || streaming} onClick={onRepair}>
          一键修复
        </Button>,
      ]}
    >
      {loading ? (
        <div className="ai-findings-loading">
          <Spin size="small" /> 正在逐条比对正文与设定集（角色 / 世界观 / 时间线）…
        </div>
      ) : items.length === 0 ? (
        <div className="ai-findings-empty">未发现设定冲突，前后一致 👍</div>
      ) : (
        <div className="ai-findings" data-testid="conflict-findings">
          <div className="ai-findings-head">共 {items.length} 处冲突（仅提示，不会自动改动正文）</div>
          {items.map((f, i) => (
            <div key={i} className="ai-finding">
              <div className="ai-finding-top">
                <span className="ai-tag" style={CONFLICT_LOOK}>
                  {f.category || '冲突'}
                </span>
                <b className="ai-finding-setting">{f.setting}</b>
                <span className="ai-finding-where">{f.location}</span>
              </div>
              <div className="ai-finding-issue">{f.issue}</div>
              {f.suggestion ? <div className="ai-finding-fix">建议：{f.suggestion}</div> : null}
            </div>
          ))}
        </div>
      )}
    </Modal>
  );
}
