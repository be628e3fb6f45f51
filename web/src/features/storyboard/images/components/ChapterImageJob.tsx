// "全章出图" and its "停止": the chapter-wide image job as both layouts offer it.
import { useState } from 'react';
import { Button } from 'antd';
import { useNavigate } from 'react-router';
import type { StoryboardShot } from '../../../../api/types';
import { features } from '../../../../lib/features';
import { feedback } from '../../../../lib/feedback';
import { useActiveJobsStore } from '../../../../store/activeJobs';
import { confirmChapterImages, runChapterImages } from '../actions';
import { useShotImageJobStore } from '../store';
import { chapterImageKey } from '../logic';
import { requestStop } from '../stopRequests';
import { cancelChapterImages } from '../actions';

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

export function ChapterImageJob(props: ChapterImageJobProps) {
  return features.shotImages ? <ChapterImageJobBody {...props} /> : null;
}

function ChapterImageJobBody({ chapterId, shots, onShotsChange, onMediaChanged, disabled, variant = 'list' }: ChapterImageJobProps) {
  const navigate = useNavigate();
  const key = chapterImageKey(chapterId);
  const marked = useActiveJobsStore((s) => key in s.active);
  const note = useActiveJobsStore((s) => s.notes[key] ?? null);
  const imaging = useShotImageJobStore((s) => s.imagingShotId !== null);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);

  const run = async (overwrite: boolean, total: number) => {
    setProgress({ done: 0, total });
    try {
      await runChapterImages(chapterId, overwrite, {
        onProgress: (done, all) => setProgress({ done, total: all }),
        onShots: onShotsChange,
        navigate,
      });
    } finally {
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
    void confirmChapterImages(candidates.length, (overwrite) => run(overwrite, candidates.length), shots);
  };

  const mine = progress !== null;
  const label = mine
    ? variant === 'studio'
      ? `出图 ${progress.done}/${progress.total}`
      : `出图中 ${progress.done}/${progress.total}`
    : marked
      ? (note ?? '后台出图中…')
      : '全章出图';
  return (
    <>
      <Button size="small" loading={mine || marked} disabled={shots.length === 0 || mine || marked || imaging || disabled} onClick={begin}>
        {label}
      </Button>
      {mine ? (
        <Button size="small" danger onClick={() => requestStop(key, () => cancelChapterImages(chapterId))}>
          {variant === 'studio' ? ' 停止' : '停止'}
        </Button>
      ) : null}
    </>
  );
}
