// What the application root does with the progress events of the two
// long back-end jobs.
import type { BookGenProgress } from '../api/types';
import { feedback, type Feedback } from '../lib/feedback';
import { useBookGenStore, useSummaryGenStore } from '../store/progress';

function fields(p: BookGenProgress) {
  return { current: p.current ?? 0, total: p.total ?? 0, title: p.title ?? '' };
}

export function onBookGen(p: BookGenProgress | null, fb: Feedback = feedback()): void {
  if (!p) return;
  const s = useBookGenStore.getState();
  const current = p.current ?? 0;
  switch (p.phase) {
    case 'writing':
    case 'done':
      s.setProgress(fields(p));
      break;
    case 'chapter_failed':
      s.markFailed();
      fb.message.warning(`「${p.title ?? ''}」生成失败已跳过：${p.error ?? ''}`);
      break;
    case 'ended':
      s.reset();
      if (p.error) fb.message.warning(`全本生成完成：${current} 章成功，${p.error}（失败章可再次点「一键生成」自动续写）`);
      else fb.message.success(`全本生成完成：共 ${current} 章`);
      break;
    case 'cancelled':
      s.reset();
      fb.message.warning(`已停止全本生成（已完成 ${current} 章）`);
      break;
    case 'failed':
      s.reset();
      fb.message.error(`第 ${current + 1} 章「${p.title ?? ''}」生成失败：${p.error ?? ''}`);
      break;
  }
}

export function onSummaryGen(p: BookGenProgress | null, fb: Feedback = feedback()): void {
  if (!p) return;
  const s = useSummaryGenStore.getState();
  const current = p.current ?? 0;
  switch (p.phase) {
    case 'writing':
    case 'done':
      s.setProgress(fields(p));
      break;
    case 'chapter_failed':
      s.markFailed();
      break;
    case 'ended':
      s.reset();
      if (p.error) fb.message.warning(`批量摘要完成：${current} 章成功，${p.error}`);
      else fb.message.success(`批量摘要完成：共 ${current} 章`);
      break;
    case 'cancelled':
      s.reset();
      fb.message.warning(`已停止批量摘要（已完成 ${current} 章）`);
      break;
  }
}
