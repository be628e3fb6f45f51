// "生成本章成片" / "生成成片": the question with the transition and the film
// settings, the run with its progress texts and, in the studio, the dot that
// says the film misses newer clips.
import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { Badge, Button, Modal, Select, Tooltip } from 'antd';
import { VideoCameraOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import type { StoryboardShot } from '../../../../api/types';
import { FfmpegStatus } from '../../../../components/FfmpegStatus';
import { useEvent } from '../../../../hooks/useEvent';
import { feedback } from '../../../../lib/feedback';
import { storyboardSlots } from '../../../../slots/storyboard';
import { useActiveJobsStore } from '../../../../store/activeJobs';
import { FILM_BUSY_NOTICE, ffmpegReady, filmableSummary, filmStale, runChapterFilm } from '../actions';
import { filmButtonText, filmJobReducer, filmKey, filmQuestionText, initialFilmJob, noFilmShotText, nothingToFilm, TRANSITIONS, type FilmTask, type Layout } from '../logic';
import { useMounted } from '../../../../hooks/useMounted';

export interface ChapterFilmJobProps {
  layout: Layout;
  projectId: number;
  chapterId: number;
  shots: readonly StoryboardShot[];
  /** Whether the work draws its shots' images (and so makes clips from them). */
  drawsImages: boolean;
  /** Other reasons to wait (the studio's chapter jobs). */
  disabled?: boolean;
  /** The task a finished build returned, or null after a failure. */
  onFinished?(task: FilmTask | null): void;
}

const STALE_TIP = '有分镜在当前成片生成之后才完成，成片未包含它们，建议重新生成成片';

/**
 * Whether the studio's film misses clips finished after it; failures count as
 * not stale. A film's "done" arrives once its row is final, so it is read then.
 */
function useStaleFilm(on: boolean, chapterId: number, shots: readonly StoryboardShot[]): boolean {
  const [stale, setStale] = useState(false);
  const seq = useRef(0);
  const check = useCallback(() => {
    if (!on) return;
    const n = ++seq.current;
    void filmStale(chapterId).then((stale) => n === seq.current && setStale(stale));
  }, [on, chapterId]);
  useEffect(check, [check, shots]);
  useEvent<{ kind?: string; phase?: string }>('media://task-progress', (p) => {
    if (p?.kind === 'video' && p.phase === 'done') check();
  });
  useEvent<{ phase?: string }>('film://progress', (p) => {
    if (p?.phase === 'done') check();
  });
  return stale;
}

export function ChapterFilmJob({ layout, projectId, chapterId, shots, drawsImages, disabled, onFinished }: ChapterFilmJobProps) {
  const navigate = useNavigate();
  const studio = layout === 'studio';
  const marked = useActiveJobsStore((s) => filmKey(chapterId) in s.active);
  const note = useActiveJobsStore((s) => s.notes[filmKey(chapterId)] ?? null);
  const [{ text, asking, transition, hasFfmpeg }, dispatch] = useReducer(filmJobReducer, undefined, initialFilmJob);
  const stale = useStaleFilm(studio, chapterId, shots);
  const live = useMounted();
  const { FitModeControl, SubtitleControl } = storyboardSlots;

  const ask = async () => {
    if (shots.length === 0) {
      feedback().message.warning('本章还没有分镜');
      return;
    }
    if (useActiveJobsStore.getState().active[filmKey(chapterId)]) {
      feedback().message.info(FILM_BUSY_NOTICE);
      return;
    }
    // A chapter with nothing to build says so before the settings are asked; unread, the build says it.
    const [summary, ready] = await Promise.all([filmableSummary(chapterId), ffmpegReady()]);
    if (!live.current) return;
    if (summary && nothingToFilm(summary)) {
      feedback().message.warning(noFilmShotText(drawsImages));
      return;
    }
    dispatch({ type: 'ask', hasFfmpeg: ready });
  };

  const start = async () => {
    dispatch({ type: 'set', fields: { asking: false } });
    const task = await runChapterFilm({
      projectId,
      chapterId,
      transition,
      layout,
      navigate,
      onText: (t) => live.current && dispatch({ type: 'set', fields: { text: t } }),
    });
    if (!live.current) return;
    dispatch({ type: 'set', fields: { text: null } });
    onFinished?.(task);
  };

  const mine = text !== null;
  const button = (
    <Button
      size="small"
      type={studio ? 'primary' : 'default'}
      icon={<VideoCameraOutlined />}
      loading={mine || marked}
      disabled={(!studio && shots.length === 0) || mine || marked || disabled}
      onClick={() => void ask()}
      data-testid="film-job"
    >
      {filmButtonText(layout, text ?? note, marked)}
    </Button>
  );
  const flagged = studio && stale;
  return (
    <>
      {flagged ? (
        <Tooltip title={STALE_TIP}>
          <Badge dot={!mine && !marked} offset={[-2, 2]} data-testid="film-stale">
            {button}
          </Badge>
        </Tooltip>
      ) : (
        button
      )}
      <Modal
        open={asking}
        title="生成本章成片"
        okText="开始生成"
        cancelText="取消"
        onOk={() => void start()}
        onCancel={() => dispatch({ type: 'set', fields: { asking: false } })}
        destroyOnHidden
      >
        <p>{filmQuestionText(hasFfmpeg)}</p>
        <FfmpegStatus />
        <div className="sb-film-option">
          <span>镜头转场</span>
          <Select size="small" style={{ width: 150 }} value={transition} options={[...TRANSITIONS[layout]]} onChange={(value: string) => dispatch({ type: 'set', fields: { transition: value } })} aria-label="镜头转场" />
        </div>
        {FitModeControl ? (
          <div className="sb-film-slot">
            <FitModeControl />
          </div>
        ) : null}
        {SubtitleControl ? (
          <div className="sb-film-slot">
            <SubtitleControl projectId={projectId} />
          </div>
        ) : null}
      </Modal>
    </>
  );
}
