// What the application root does with the progress events of the two
// long back-end jobs.
import type { BookGenProgress } from '../api/types';
import { feedback, type Feedback } from '../lib/feedback';
import { useBookGenStore, useSummaryGenStore } from '../store/progress';

type Store = typeof useBookGenStore;
type Say = (p: BookGenProgress, current: number, fb: Feedback) => void;

/** What a job says at the phases after which its progress is reset or marked; silent where a phase is absent. */
interface JobTexts {
  chapterFailed?: Say;
  ended: Say;
  cancelled: Say;
  failed?: Say;
}

function fields(p: BookGenProgress) {
  return { current: p.current ?? 0, total: p.total ?? 0, title: p.title ?? '' };
}

function progressHandler(store: Store, texts: JobTexts) {
  return (p: BookGenProgress | null, fb: Feedback = feedback()): void => {
    if (!p) return;
    const s = store.getState();
    const current = p.current ?? 0;
    switch (p.phase) {
      case 'writing':
      case 'done':
        s.setProgress(fields(p));
        return;
      case 'chapter_failed':
        s.markFailed();
        texts.chapterFailed?.(p, current, fb);
        return;
      case 'ended':
      case 'cancelled':
      case 'failed': {
        const say = texts[p.phase === 'ended' ? 'ended' : p.phase];
        if (!say) return;
        s.reset();
        say(p, current, fb);
      }
    }
  };
}

export const onBookGen = progressHandler(useBookGenStore, {
  chapterFailed: (p, _, fb) => fb.message.warning(`「${p.title ?? ''}」生成失败已跳过：${p.error ?? ''}`),
  ended: (p, current, fb) => {
    if (p.error) fb.message.warning(`全本生成完成：${current} 章成功，${p.error}（失败章可再次点「一键生成」自动续写）`);
    else fb.message.success(`全本生成完成：共 ${current} 章`);
  },
  cancelled: (_, current, fb) => fb.message.warning(`已停止全本生成（已完成 ${current} 章）`),
  failed: (p, current, fb) => fb.message.error(`第 ${current + 1} 章「${p.title ?? ''}」生成失败：${p.error ?? ''}`),
});

export const onSummaryGen = progressHandler(useSummaryGenStore, {
  ended: (p, current, fb) => {
    if (p.error) fb.message.warning(`批量摘要完成：${current} 章成功，${p.error}`);
    else fb.message.success(`批量摘要完成：共 ${current} 章`);
  },
  cancelled: (_, current, fb) => fb.message.warning(`已停止批量摘要（已完成 ${current} 章）`),
});
