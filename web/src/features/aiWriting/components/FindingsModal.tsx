import type { ReactNode } from 'react';
import { Button, Modal, Spin } from 'antd';
import { levelLook } from '../../../lib/reviewLevel';
import type { CheckKind, ConflictItem, FindingsState, ReviewItem } from '../logic';

interface Common {
  open: boolean;
  loading: boolean;
  /** A stream is running: the repair would have to wait. */
  streaming: boolean;
  /** Closing, like "停止", ends a check still loading. */
  onClose(): void;
  onRepair(): void;
}

interface Finding {
  location: string;
  issue: string;
  suggestion: string;
}

interface Texts {
  title: string;
  loading: string;
  empty: string;
  head(n: number): string;
  testId: string;
}

/** The frame both finding lists share: loading line, count, cards, "知道了" and "一键修复". */
function FindingsFrame<T extends Finding>(
  props: Common & { items: T[]; texts: Texts; tag(item: T): ReactNode; extraButton?: ReactNode },
) {
  const { open, loading, items, streaming, onClose, onRepair, texts, tag, extraButton } = props;
  return (
    <Modal
      title={texts.title}
      open={open}
      width={600}
      onCancel={onClose}
      destroyOnHidden
      footer={[
        loading ? (
          <Button key="stop" danger data-testid="findings-stop" onClick={onClose}>
            停止
          </Button>
        ) : null,
        extraButton,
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
          <Spin size="small" /> {texts.loading}
        </div>
      ) : items.length === 0 ? (
        <div className="ai-findings-empty">{texts.empty}</div>
      ) : (
        <div className="ai-findings" data-testid={texts.testId}>
          <div className="ai-findings-head">{texts.head(items.length)}</div>
          {items.map((f, i) => (
            <div key={i} className="surface-inset ai-finding">
              <div className="ai-finding-top">
                {tag(f)}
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

const REVIEW_TEXTS: Texts = {
  title: 'AI 审校',
  loading: '正在对照设定集与前文审校本章…',
  empty: '未发现明显问题，本章质量不错 👍',
  head: (n) => `共 ${n} 条建议（仅供参考，不会自动改动正文）`,
  testId: 'review-findings',
};

const CONSISTENCY_TEXTS: Texts = {
  title: '一致性检查（设定冲突）',
  loading: '正在逐条比对正文与设定集（角色 / 世界观 / 时间线）…',
  empty: '未发现设定冲突，前后一致 👍',
  head: (n) => `共 ${n} 处冲突（仅提示，不会自动改动正文）`,
  testId: 'conflict-findings',
};

const CONFLICT_LOOK = levelLook('冲突');

/** "AI 审校": the findings of the review, with a version before editing and the repair. */
export function ReviewModal(props: Common & { items: ReviewItem[]; onSnapshot(): void; snapshotting: boolean }) {
  const { onSnapshot, snapshotting, loading } = props;
  return (
    <FindingsFrame
      {...props}
      texts={REVIEW_TEXTS}
      tag={(f) => (
        <span className="ai-tag" style={levelLook(f.level)}>
          {f.level || '建议'}
        </span>
      )}
      extraButton={
        <Button key="snap" disabled={loading} loading={snapshotting} onClick={onSnapshot}>
          修改前存为版本
        </Button>
      }
    />
  );
}

/** "一致性检查": hard conflicts with the story bible, each naming the entry it breaks. */
export function ConsistencyModal(props: Common & { items: ConflictItem[] }) {
  return (
    <FindingsFrame
      {...props}
      texts={CONSISTENCY_TEXTS}
      tag={(f) => (
        <>
          <span className="ai-tag" style={CONFLICT_LOOK}>
            {f.category || '冲突'}
          </span>
          <b className="ai-finding-setting">{f.setting}</b>
        </>
      )}
    />
  );
}

/** What a findings modal shows of the panel's findings state. */
export function findingsShown(f: FindingsState, kind: CheckKind, streaming: boolean, onClose: () => void) {
  return { open: f.kind === kind, loading: f.kind === kind && f.loading, streaming, onClose };
}
