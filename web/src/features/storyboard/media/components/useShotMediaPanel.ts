// The studio column's state and its operations: the current shot's media
// read and followed through the progress events, the chapter film of the
// second tab, and the clip, dubbing and own-file operations.
import { useCallback, useEffect, useReducer, useRef } from 'react';
import { useNavigate } from 'react-router';
import type { StoryboardShot } from '../../../../api/types';
import { useEvent } from '../../../../hooks/useEvent';
import { feedback } from '../../../../lib/feedback';
import { exportMediaFile, useShotPicture } from '../../images';
import {
  clipPreview,
  dubShot,
  makeClip,
  pickOwnFile,
  readShotMedia,
  readStudioFilm,
  shotTasks,
  storeOwnFile,
  type OwnMediaKind,
} from '../actions';
import { clipRequest, initialPanel, panelReducer, recordKind, snapDuration, type MediaTab } from '../logic';

const ENDINGS = new Set(['done', 'failed', 'cancelled', 'timeout']);
const CLIP_TEXTS = { still: '静图视频已生成', long: '长镜头已生成', sent: '已提交，后台生成中' };
const str = (v: unknown) => (typeof v === 'string' ? v : '');

export interface PanelOptions {
  shot: StoryboardShot;
  shots: readonly StoryboardShot[];
  imageGen: boolean;
  /** Clips of this work are stills (stock footage, or no image generation). */
  stillClips: boolean;
  firstTab: MediaTab;
  mediaVersion: number;
  reload(): void;
}

export function useShotMediaPanel({ shot, shots, imageGen, stillClips, firstTab, mediaVersion, reload }: PanelOptions) {
  const navigate = useNavigate();
  const id = shot.id;
  const [s, dispatch] = useReducer(panelReducer, id, (shotId) => initialPanel(shotId, firstTab));
  if (s.shotId !== id) dispatch({ type: 'shot', id });
  const current = useRef(id);
  current.current = id;

  const read = useCallback(async () => {
    const media = await readShotMedia(id);
    if (current.current === id) dispatch({ type: 'media', media, imageGen });
  }, [id, imageGen]);

  const imagePath = str(shot.image_path);
  const status = str(shot.status);
  useEffect(() => {
    void read();
  }, [read, imagePath, status, mediaVersion]);

  // The record button lists the current medium's tasks.
  const kind = recordKind(s.tab);
  const mediaFor = s.media?.forShot === id ? s.media : null;
  useEffect(() => {
    let gone = false;
    void shotTasks(id, kind).then((tasks) => !gone && dispatch({ type: 'set', fields: { records: { kind, tasks: tasks ?? [] } } }));
    return () => {
      gone = true;
    };
  }, [id, kind, status, shot.updated_at, mediaFor?.videoStatus, mediaFor?.audioStatus]);

  const done = () => {
    void read();
    reload();
  };

  // The shot whose clip was sent to the video service: its end is told and shown.
  const clipFor = useRef<number | null>(null);
  useEvent<{ shotId?: number; kind?: string; phase?: string; error?: string }>('media://task-progress', (p) => {
    if (!p || p.shotId !== current.current || typeof p.phase !== 'string') return;
    if (!ENDINGS.has(p.phase)) {
      dispatch({ type: 'phase', phase: p.phase });
      return;
    }
    dispatch({ type: 'set', fields: { busy: null } });
    done();
    if (clipFor.current === p.shotId && (p.kind ?? 'video') === 'video') {
      clipFor.current = null;
      if (p.phase === 'done') {
        dispatch({ type: 'set', fields: { tab: 'video' } });
        feedback().message.success('本镜视频已生成');
      } else if (p.phase === 'failed') feedback().message.error(p.error ? `本镜视频生成失败：${p.error}` : '本镜视频生成失败');
    }
    if (p.phase === 'timeout') feedback().message.warning('视频生成耗时较长，任务仍在云端进行，可稍后在任务记录里刷新或重试');
  });

  // The chapter film: read when its tab opens, when a build ends and when media changed.
  const chapterId = Number(shot.chapter_id);
  const filmSeq = useRef(0);
  const readFilm = useCallback(async () => {
    const n = ++filmSeq.current;
    const film = await readStudioFilm(chapterId);
    if (n === filmSeq.current) dispatch({ type: 'set', fields: { film } });
  }, [chapterId]);
  useEffect(() => {
    if (s.top === 'film') void readFilm();
  }, [s.top, readFilm, mediaVersion]);
  useEvent<{ phase?: string }>('film://progress', (p) => {
    if (p?.phase === 'done') void readFilm();
  });

  const picture = useShotPicture(shot, shots, () => {
    dispatch({ type: 'candidates' });
    done();
  });
  useEffect(() => dispatch({ type: 'picture busy', on: picture.busy }), [picture.busy]);

  const openClip = async () => {
    const preview = await clipPreview(id);
    if (!preview) return;
    const mode = stillClips ? 'still' : 'motion';
    dispatch({ type: 'set', fields: { clip: { preview, choice: { mode, prompt: preview.prompt, duration: snapDuration(preview.duration), longTarget: 0, linkNext: false } } } });
  };

  const startClip = async () => {
    if (!s.clip) return;
    const req = clipRequest(s.clip.choice, s.clip.preview);
    dispatch({ type: 'set', fields: { clip: null } });
    dispatch({ type: 'set', fields: { busy: { phase: 'submit', clip: true } } });
    if (req.kind === 'single') clipFor.current = id;
    const made = await makeClip(id, req, CLIP_TEXTS, null);
    // A clip sent stays busy until this shot's progress event ends it.
    if (made === 'sent') return;
    clipFor.current = null;
    dispatch({ type: 'set', fields: { busy: null } });
    if (made !== 'made') return;
    done();
    if (current.current === id) dispatch({ type: 'set', fields: { tab: 'video' } });
  };

  const dub = async (allowUnconfigured = false) => {
    dispatch({ type: 'set', fields: { busy: { phase: 'submit', clip: false } } });
    const started = (requestId: string) => dispatch({ type: 'set', fields: { busy: { phase: 'submit', clip: false, dub: requestId } } });
    if (await dubShot(id, allowUnconfigured, started, navigate, () => dub(true))) done();
    dispatch({ type: 'set', fields: { busy: null } });
  };

  const importOwn = async (own: OwnMediaKind) => {
    const forShot = id;
    const no = str(shot.shot_no) || String(shot.shot_no ?? '');
    if (own !== 'video' && s.importing[own] === forShot) return;
    const path = await pickOwnFile(own);
    if (!path) return;
    if (own !== 'video') dispatch({ type: 'importing', kind: own, shotId: forShot });
    const stored = await storeOwnFile(own, forShot, path);
    if (own !== 'video') dispatch({ type: 'imported', kind: own, shotId: forShot });
    if (!stored) return;
    done();
    const still = current.current === forShot;
    if (own === 'image') {
      if (still) {
        dispatch({ type: 'candidates' });
        dispatch({ type: 'set', fields: { tab: 'image' } });
      }
      feedback().message.success(still ? '已导入，并设为当前图' : `镜 ${no} 的图已导入，并设为该镜当前图`);
    } else if (own === 'audio') {
      if (still) dispatch({ type: 'set', fields: { tab: 'audio' } });
      feedback().message.success(still ? '配音已导入，成为本镜最新配音' : `镜 ${no} 的配音已导入，成为该镜最新配音`);
    } else feedback().message.success('视频已导入');
  };

  const exportCurrent = () => {
    if (s.tab === 'image') void exportMediaFile(imagePath || null, `分镜${id}_出图`);
    else if (s.tab === 'video') void exportMediaFile(mediaFor?.clip?.path, `分镜${id}_视频`);
    else void exportMediaFile(mediaFor?.audio?.path, `分镜${id}_配音`);
  };

  return { s, dispatch, media: mediaFor, picture, status, imagePath, chapterId, done, openClip, startClip, dub, importOwn, exportCurrent };
}

export type ShotMediaPanelModel = ReturnType<typeof useShotMediaPanel>;
