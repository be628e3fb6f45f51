import { Tag } from 'antd';
import { MEDIA_TASK_STATUS_COLORS, mediaTaskStatusLabel } from './vocabulary';

/** A media or film task's status in the words of the shot panels. */
export function StatusTag({ status }: { status: string }) {
  return <Tag color={MEDIA_TASK_STATUS_COLORS[status] ?? 'default'}>{mediaTaskStatusLabel(status)}</Tag>;
}
