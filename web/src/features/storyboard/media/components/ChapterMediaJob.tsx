// "全章生成视频" / "全章视频" and "全章配音" with their "停止": the chapter-wide
// media jobs as both layouts offer them.
import { useState } from 'react';
import { Button } from 'antd';
import { useNavigate } from 'react-router';
import type { StoryboardShot } from '../../../../api/types';
import { features } from '../../../../lib/features';
import { feedback } from '../../../../lib/feedback';
import { useActiveJobsStore } from '../../../../store/activeJobs';
import { requestStop, useShotImageJobStore } from '../../images';
import { chapterMediaTasks, runChapterMediaJob, startChapterMedia, stopChapterMedia } from '../actions';
import { confirmChapterMediaJob } from './ChapterJobQuestion';
import { canDub, chapterAudioJobText, chapterAudioKey, chapterMediaPlan, chapterVideoJobText, chapterVideoKey, type MediaKind } from '../logic';
import { shotHasImage } from '../../images/logic';

export interface ChapterMediaJobProps {
  kind: MediaKind;
  chapterId: number;
  shots: readonly StoryboardShot[];
  /** Tells the host that the chapter's media changed (it reloads). */
  onMediaChanged?(): void;
  /** Other reasons to wait: a split, busy shot panels. */
  disabled?: boolean;
  variant?: 'list' | 'studio';
}

const TEXTS = {
  video: {
    list: { idle: '全章生成视频', running: (d: number, t: number) => `生成视频 ${d}/${t}`, background: '后台生成视频中…' },
    studio: { idle: '全章视频', running: (d: number, t: number) => `视频 ${d}/${t}`, background: '后台视频中…' },
    notice: '本章全章视频仍在后台进行中',
    // What the question offers and for which shots.
    targets: shotHasImage,
    none: '本章没有已出图的分镜（图生视频需先出图作首帧）',
    title: '全章生成视频',
    description: chapterVideoJobText,
    okText: '开始生成',
    linkNext: true,
  },
  audio: {
    list: { idle: '全章配音', running: (d: number, t: number) => `配音 ${d}/${t}`, background: '后台配音中…' },
    studio: { idle: '全章配音', running: (d: number, t: number) => `配音 ${d}/${t}`, background: '后台配音中…' },
    notice: '本章全章配音仍在后台进行中',
    targets: canDub,
    none: '本章没有可配音的分镜（需先有对白/旁白）',
    title: '全章配音',
    description: chapterAudioJobText,
    okText: '开始配音',
    linkNext: undefined,
  },
};

export function ChapterMediaJob(props: ChapterMediaJobProps) {
  const on = props.kind === 'video' ? features.shotVideo : features.dubbing;
  return on ? <ChapterMediaJobBody {...props} /> : null;
}

function ChapterMediaJobBody({ kind, chapterId, shots, onMediaChanged, disabled, variant = 'list' }: ChapterMediaJobProps) {
  const navigate = useNavigate();
  const key = kind === 'video' ? chapterVideoKey(chapterId) : chapterAudioKey(chapterId);
  const marked = useActiveJobsStore((s) => key in s.active);
  const note = useActiveJobsStore((s) => s.notes[key] ?? null);
  const imageJob = useActiveJobsStore((s) => `img:${chapterId}` in s.active);
  const imaging = useShotImageJobStore((s) => s.imagingShotId !== null);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const texts = TEXTS[kind][variant];

  const run = async (choice: { overwrite: boolean; linkNext: boolean }, total: number, allowUnconfigured = false): Promise<void> => {
    setProgress({ done: 0, total });
    try {
      await runChapterMediaJob({
        kind,
        key,
        run: () => startChapterMedia(kind, chapterId, choice, allowUnconfigured),
        onProgress: (done) => setProgress({ done, total }),
        navigate,
        dubAnyway: () => run(choice, total, true),
      });
    } finally {
      setProgress(null);
      onMediaChanged?.();
    }
  };

  // The chapter's tasks say which shots already have generated or own media; unread, the plan is left out.
  const planFor = async (targets: readonly StoryboardShot[]) => {
    const tasks = await chapterMediaTasks(chapterId);
    return Array.isArray(tasks) ? chapterMediaPlan(targets, tasks as Parameters<typeof chapterMediaPlan>[1], kind === 'video' ? 'video' : 'tts') : undefined;
  };

  const begin = async () => {
    if (useActiveJobsStore.getState().active[key]) {
      feedback().message.info(TEXTS[kind].notice);
      return;
    }
    const job = TEXTS[kind];
    const targets = shots.filter(job.targets);
    const n = targets.length;
    if (n === 0) {
      feedback().message.warning(job.none);
      return;
    }
    confirmChapterMediaJob({
      kind,
      title: job.title,
      description: job.description(n),
      okText: job.okText,
      linkNext: job.linkNext,
      plan: await planFor(targets),
      action: (c) => run(c, n),
    });
  };

  const mine = progress !== null;
  const label = mine ? texts.running(progress.done, progress.total) : marked ? (note ?? texts.background) : texts.idle;
  return (
    <>
      <Button
        size="small"
        loading={mine || marked}
        disabled={shots.length === 0 || mine || marked || imaging || imageJob || disabled}
        onClick={() => void begin()}
        data-testid={`chapter-${kind}-job`}
      >
        {label}
      </Button>
      {mine ? (
        <Button
          size="small"
          danger
          onClick={() => requestStop(key, stopChapterMedia(kind, chapterId))}
        >
          {variant === 'studio' ? ' 停止' : '停止'}
        </Button>
      ) : null}
    </>
  );
}
