// "全章出图" and its "停止": the chapter-wide image job as both layouts offer it.
import { useState } from 'react';
import { Button } from 'antd';
import { useNavigate } from 'react-router';
import { listen } from '../../../../api/invoke';
import { storyboardApi } from '../../../../api/commands';
import { errorText, handleProviderNotConfigured } from '../../../../api/errors';
import type { StoryboardShot } from '../../../../api/types';
import { features } from '../../../../lib/features';
import { feedback } from '../../../../lib/feedback';
import { useActiveJobsStore } from '../../../../store/activeJobs';
import { confirmChapterImages, reportChapterImages } from '../actions';
import { useShotImageJobStore } from '../store';
import { isStopRequested, requestStop, takeStopRequest } from '../stopRequests';

export interface ChapterImageJobProps {
  chapterId: number;
  shots: readonly StoryboardShot[];
  /** The shots after the job. */
  onShotsChange(shots: StoryboardShot[]): void;
  /** Tells the host that the chapter's media changed (it reloads). */
  onMediaChanged?(): void;
  /** Other reasons to wait (a split, another chapter job of this layout). */
  disabled?: boolean;
  /** "list": "出图中 3/8" and "停止"; "studio": "出图 3/8" and " 停止". */
  variant?: 'list' | 'studio';
}

export const chapterImageKey = (chapterId: number) => `img:${chapterId}`;

interface ImageProgress {
  phase?: string;
  ok?: boolean;
  index?: number;
  total?: number;
}

export function ChapterImageJob(props: ChapterImageJobProps) {
  return features.shotImages ? <ChapterImageJobBody {...props} /> : null;
}

function ChapterImageJobBody({ chapterId, shots, onShotsChange, onMediaChanged, disabled, variant = 'list' }: ChapterImageJobProps) {
  const navigate = useNavigate();
  const key = chapterImageKey(chapterId);
  const marked = useActiveJobsStore((s) => key in s.active);
  const imaging = useShotImageJobStore((s) => s.imagingShotId !== null);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);

  const run = async (overwrite: boolean, total: number) => {
    const jobs = useActiveJobsStore.getState();
    if (key in jobs.active) {
      feedback().message.info('本章全章出图仍在后台进行中');
      return;
    }
    jobs.begin(key);
    setProgress({ done: 0, total });
    const counts = { attempted: 0, failed: 0 };
    let unlisten: (() => void) | null = null;
    try {
      unlisten = await listen<ImageProgress>('storyboard://image-progress', (p) => {
        if (!p || p.phase !== 'done') return;
        counts.attempted += 1;
        if (p.ok === false) counts.failed += 1;
        if (typeof p.index === 'number' && typeof p.total === 'number') setProgress({ done: p.index, total: p.total });
      }).catch(() => null);
      if (isStopRequested(key)) {
        takeStopRequest(key);
        reportChapterImages(null, counts, true);
        return;
      }
      const result = await storyboardApi.generateChapterImagesDetailed(chapterId, overwrite);
      if (result && Array.isArray(result.shots)) onShotsChange(result.shots);
      reportChapterImages(result, counts, takeStopRequest(key));
    } catch (e) {
      const stopped = takeStopRequest(key);
      if (stopped) reportChapterImages(null, counts, true);
      else if (!handleProviderNotConfigured(e, navigate)) feedback().message.error(errorText(e));
    } finally {
      unlisten?.();
      useActiveJobsStore.getState().end(key);
      setProgress(null);
      onMediaChanged?.();
    }
  };

  const begin = () => {
    if (useActiveJobsStore.getState().active[key]) {
      feedback().message.info('本章全章出图仍在后台进行中');
      return;
    }
    const candidates = shots.filter((s) => typeof s.image_prompt === 'string' && s.image_prompt.trim() !== '');
    if (candidates.length === 0) {
      feedback().message.warning('本章没有可出图的分镜（需先有出图提示词）');
      return;
    }
    confirmChapterImages(candidates.length, (overwrite) => run(overwrite, candidates.length));
  };

  const mine = progress !== null;
  const label = mine
    ? variant === 'studio'
      ? `出图 ${progress.done}/${progress.total}`
      : `出图中 ${progress.done}/${progress.total}`
    : marked
      ? '后台出图中…'
      : '全章出图';
  return (
    <>
      <Button size="small" loading={mine || marked} disabled={shots.length === 0 || mine || marked || imaging || disabled} onClick={begin}>
        {label}
      </Button>
      {mine ? (
        <Button size="small" danger onClick={() => requestStop(key, () => storyboardApi.cancelChapterImages(chapterId))}>
          {variant === 'studio' ? ' 停止' : '停止'}
        </Button>
      ) : null}
    </>
  );
}
