import type { MessageApi } from '../../../lib/feedback';

/** Copies a shot's image prompt, trimmed; an empty one is only pointed out. */
export async function copyText(text: string | undefined, message: Pick<MessageApi, 'success' | 'error' | 'warning'>, done: string) {
  const t = (text ?? '').trim();
  if (!t) {
    message.warning('本镜还没有出图提示词');
    return;
  }
  try {
    await navigator.clipboard.writeText(t);
    message.success(done);
  } catch {
    message.error('复制失败');
  }
}
