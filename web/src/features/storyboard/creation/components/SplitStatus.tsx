// The running split's stop and a failed split's note, beside the control
// that started it.
import '../creation.css';
import { Alert, Button } from 'antd';
import { useBackgroundStoryboardStore } from '../../../../store/storyboardSplit';

/** "停止" while this chapter is being split. */
export function SplitStop({ chapterId, label = '停止' }: { chapterId: number; label?: string }) {
  const running = useBackgroundStoryboardStore((s) => s.generatingChapterId === chapterId);
  const stopping = useBackgroundStoryboardStore((s) => s.stopping);
  if (!running) return null;
  return (
    <Button size="small" danger loading={stopping} onClick={() => useBackgroundStoryboardStore.getState().stop()} data-testid="sb-split-stop">
      {label}
    </Button>
  );
}

/** Why this chapter's last split failed, until it is dismissed or another split starts. */
export function SplitFailureNote({ chapterId }: { chapterId: number }) {
  const failed = useBackgroundStoryboardStore((s) => (s.failed?.chapterId === chapterId ? s.failed.text : null));
  if (!failed) return null;
  return (
    <Alert
      className="sb-split-failure"
      type="error"
      showIcon
      closable
      title={failed}
      onClose={() => useBackgroundStoryboardStore.getState().dismissFailure()}
      data-testid="sb-split-failure"
    />
  );
}
