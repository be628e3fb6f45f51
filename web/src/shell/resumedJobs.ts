// Chapter jobs that ran on while the page reloaded: the back end lists them,
// the page marks their keys as running (so no second run starts), shows
// their progress on the chapter's buttons and says when each one ended.
import { mediaApi } from '../api/commands';
import type { RunningJob } from '../api/types';
import { feedback, type Feedback } from '../lib/feedback';
import { useActiveJobsStore } from '../store/activeJobs';
import { filmDoneText, filmProgressText } from '../lib/filmTexts';

export type { RunningJob };

export function asRunningJobs(v: unknown): RunningJob[] {
  if (!Array.isArray(v)) return [];
  return v.filter(
    (j): j is RunningJob => !!j && typeof j === 'object' && typeof j.key === 'string' && typeof j.kind === 'string' && typeof j.chapterId === 'number',
  );
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The button text of a job this page did not start. */
export function runningJobText(job: RunningJob): string {
  const p = job.progress ?? {};
  switch (job.kind) {
    case 'film':
      return filmProgressText(p) ?? '后台成片中…';
    case 'variant':
      return '变体渲染中…';
    case 'image':
      return num(p.total) > 0 ? `后台出图 ${num(p.index)}/${num(p.total)}` : '后台出图中…';
    case 'video':
      return `后台视频中（已完成 ${num(job.doneCount)} 镜）`;
    case 'tts':
      return `后台配音中（已完成 ${num(job.doneCount)} 镜）`;
    default:
      return '后台进行中…';
  }
}

const ENDED: Record<string, string> = {
  image: '刷新前开始的全章出图已结束',
  video: '刷新前开始的全章视频已结束',
  tts: '刷新前开始的全章配音已结束',
  variant: '刷新前开始的变体成片已结束',
};

/** Says how an adopted job ended; a film is read back for its outcome. */
async function reportEnded(job: RunningJob, fb: Feedback): Promise<void> {
  if (job.kind !== 'film') {
    fb.message.info(ENDED[job.kind] ?? '后台任务已结束');
    return;
  }
  const tasks = await mediaApi.listFilmTasks(job.chapterId).catch(() => []);
  const newest = (Array.isArray(tasks) ? tasks[0] : null) as { status?: unknown; error?: unknown } | null;
  if (newest?.status === 'done') fb.message.success(filmDoneText('list'));
  else if (newest?.status === 'failed') fb.message.error(`本章成片失败：${typeof newest.error === 'string' ? newest.error : ''}`);
  else fb.message.info('后台成片已结束');
}

const POLL_MS = 1500;

/**
 * Adopts the jobs running now that this page does not track, and follows
 * them until the back end no longer lists them. Answers a stop for the page's
 * end.
 */
export function resumeRunningJobs(fb: () => Feedback = feedback): () => void {
  const adopted = new Map<string, RunningJob>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;

  const round = async (first: boolean) => {
    const answer = await mediaApi.listRunningJobs().catch(() => null);
    if (stopped) return;
    if (answer === null) {
      // Unanswered: nothing is known to have ended; ask again later.
      if (!first && adopted.size > 0) timer = setTimeout(() => void round(false), POLL_MS);
      return;
    }
    const listed = asRunningJobs(answer);
    const jobs = useActiveJobsStore.getState();
    const seen = new Set<string>();
    for (const job of listed) {
      seen.add(job.key);
      if (first && !(job.key in jobs.active)) adopted.set(job.key, job);
      if (!adopted.has(job.key)) continue;
      jobs.begin(job.key);
      jobs.note(job.key, runningJobText(job));
    }
    for (const [key, job] of [...adopted]) {
      if (seen.has(key)) continue;
      adopted.delete(key);
      useActiveJobsStore.getState().end(key);
      void reportEnded(job, fb());
    }
    if (adopted.size > 0) timer = setTimeout(() => void round(false), POLL_MS);
  };
  void round(true);
  return () => {
    stopped = true;
    if (timer) clearTimeout(timer);
  };
}
