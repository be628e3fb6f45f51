// The studio's right-hand column: the current shot's picture, clip and
// dubbing, previewed, made, imported and exported.
import '../media.css';
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button, Image, Popover, Segmented, Spin, Tooltip, Typography } from 'antd';
import {
  AudioOutlined,
  DownloadOutlined,
  ExportOutlined,
  ImportOutlined,
  PictureOutlined,
  QuestionCircleOutlined,
  SoundOutlined,
  UnorderedListOutlined,
  VideoCameraOutlined,
} from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { mediaApi, storyboardApi } from '../../../../api/commands';
import { errorText, handleVoiceNotConfigured, reportFailure } from '../../../../api/errors';
import { mediaSrc, platform } from '../../../../api/platform';
import type { Character, StoryboardShot } from '../../../../api/types';
import { useEvent } from '../../../../hooks/useEvent';
import { contentType } from '../../../../api/contentTypes';
import { features } from '../../../../lib/features';
import { feedback } from '../../../../lib/feedback';
import { useCurrentWorkStore } from '../../../../store/currentWork';
import { chapterFilmStale, exportChapterFilm, newestFilm, filmResult, useDraftExport } from '../../film';
import { CandidateStrip, exportMediaFile, pictureViewer, useShotPicture } from '../../images';
import { shotHasImage } from '../../images/logic';
import {
  asMediaTasks,
  asVideoPreview,
  canDub,
  clipRequest,
  firstDone,
  gridColumns,
  isActiveStatus,
  snapDuration,
  voiceSummary,
  type ClipChoice,
  type MediaTask,
  type VideoPreview,
} from '../logic';
import { useVoices } from '../useVoices';
import { ClipDialog } from './ClipDialog';
import { AUDIO_FILTER } from './ShotDubPanel';
import { clipPreview, VIDEO_FILTER } from './ShotVideoPanel';
import { ManualVideoHelp, MediaPreview, StatusTag, TaskList } from './parts';

export interface ShotMediaPanelProps {
  shot: StoryboardShot | null;
  characters: readonly Character[];
  shots: readonly StoryboardShot[];
  /** Asks the studio to read its shots again. */
  reload(): void;
  /** Rises when the toolbar changed media; the panel reads again. */
  mediaVersion: number;
}

type MediaTab = 'image' | 'video' | 'audio';
type TopTab = 'shot' | 'film';
const ENDINGS = new Set(['done', 'failed', 'cancelled', 'timeout']);
const str = (v: unknown) => (typeof v === 'string' ? v : '');

interface Media {
  forShot: number;
  picture: string | null;
  clip: { path: string; src: string | null } | null;
  audio: { path: string; src: string | null } | null;
  videoStatus: string;
  audioStatus: string;
}

export function ShotMediaPanel(props: ShotMediaPanelProps) {
  if (!props.shot) return <aside className="sb-media" data-testid="shot-media" />;
  return <Panel {...props} shot={props.shot} />;
}

function Panel({ shot, characters, shots, reload, mediaVersion }: ShotMediaPanelProps & { shot: StoryboardShot }) {
  const navigate = useNavigate();
  const project = useCurrentWorkStore((s) => s.currentProject);
  const type = contentType(project?.content_type);
  const imageGen = type.hasImageGen && features.shotImages;
  const [tab, setTab] = useState<MediaTab>(imageGen ? 'image' : features.shotVideo ? 'video' : 'audio');
  const [top, setTop] = useState<TopTab>('shot');
  const [film, setFilm] = useState<{ src: string | null; stale: boolean } | null>(null);
  const exportDraft = useDraftExport(Number(shot.chapter_id), false, false);
  const [media, setMedia] = useState<Media | null>(null);
  const [busy, setBusy] = useState<{ phase: string; clip: boolean } | null>(null);
  const [importing, setImporting] = useState<{ image: number | null; audio: number | null }>({ image: null, audio: null });
  const [candidates, setCandidates] = useState(0);
  const [records, setRecords] = useState<MediaTask[]>([]);
  const [clip, setClip] = useState<{ preview: VideoPreview; choice: ClipChoice } | null>(null);
  const { narrator, voices } = useVoices();
  const id = shot.id;
  const current = useRef(id);
  current.current = id;
  const switchedFor = useRef<number | null>(null);

  // A new current shot starts idle; busy is per panel, not per shot.
  const [shownShot, setShownShot] = useState(id);
  if (shownShot !== id) {
    setShownShot(id);
    setBusy(null);
    setMedia(null);
  }

  const read = useCallback(async () => {
    const forShot = id;
    const [picture, video, tts] = await Promise.all([
      storyboardApi.readStoryboardImage(forShot).then(
        (u) => (typeof u === 'string' ? u : null),
        () => null,
      ),
      features.shotVideo ? mediaApi.listMediaTasksForShot(forShot, 'video').then(asMediaTasks, () => null) : Promise.resolve([] as MediaTask[]),
      features.dubbing ? mediaApi.listMediaTasksForShot(forShot, 'tts').then(asMediaTasks, () => null) : Promise.resolve([] as MediaTask[]),
    ]);
    const file = async (tasks: MediaTask[] | null) => {
      const done = tasks ? firstDone(tasks) : null;
      const path = done?.result_path ?? null;
      return path ? { path, src: await mediaSrc(path) } : null;
    };
    const next: Media = {
      forShot,
      picture,
      clip: await file(video),
      audio: await file(tts),
      videoStatus: video?.[0]?.status ?? '',
      audioStatus: tts?.[0]?.status ?? '',
    };
    if (current.current !== forShot) return;
    setMedia(next);
    // A clip still on its way is what the writer wants to see first.
    if (imageGen && switchedFor.current !== forShot) {
      switchedFor.current = forShot;
      if (isActiveStatus(next.videoStatus)) setTab('video');
    }
  }, [id, imageGen]);

  const imagePath = str(shot.image_path);
  const status = str(shot.status);
  useEffect(() => {
    void read();
  }, [read, imagePath, status, mediaVersion]);

  // The record button lists the current medium's tasks.
  const recordKind = tab === 'image' ? 'image' : tab === 'video' ? 'video' : 'tts';
  useEffect(() => {
    let gone = false;
    mediaApi.listMediaTasksForShot(id, recordKind).then(
      (l) => !gone && setRecords(asMediaTasks(l)),
      () => !gone && setRecords([]),
    );
    return () => {
      gone = true;
    };
  }, [id, recordKind, status, shot.updated_at, media?.videoStatus, media?.audioStatus]);

  const done = () => {
    void read();
    reload();
  };

  // The shot whose clip was sent to the video service: its end is told and shown.
  const clipFor = useRef<number | null>(null);
  useEvent<{ shotId?: number; kind?: string; phase?: string; error?: string }>('media://task-progress', (p) => {
    if (!p || p.shotId !== current.current || typeof p.phase !== 'string') return;
    if (ENDINGS.has(p.phase)) {
      setBusy(null);
      done();
      if (clipFor.current === p.shotId && (p.kind ?? 'video') === 'video') {
        clipFor.current = null;
        if (p.phase === 'done') {
          setTab('video');
          feedback().message.success('本镜视频已生成');
        } else if (p.phase === 'failed') feedback().message.error(p.error ? `本镜视频生成失败：${p.error}` : '本镜视频生成失败');
      }
      if (p.phase === 'timeout') feedback().message.warning('视频生成耗时较长，任务仍在云端进行，可稍后在任务记录里刷新或重试');
    } else setBusy((b) => (b ? { ...b, phase: p.phase! } : b));
  });

  // The chapter film: read when its tab opens, when a build ends and when media changed.
  const chapterId = Number(shot.chapter_id);
  const filmSeq = useRef(0);
  const readFilm = useCallback(async () => {
    const n = ++filmSeq.current;
    try {
      const [films, tasks] = await Promise.all([mediaApi.listFilmTasks(chapterId), mediaApi.listChapterMediaTasks(chapterId)]);
      const list = films;
      const path = filmResult(newestFilm(list));
      const src = path ? await mediaSrc(path) : null;
      if (n === filmSeq.current) setFilm({ src, stale: chapterFilmStale(list, asMediaTasks(tasks)) });
    } catch {
      if (n === filmSeq.current) setFilm(null);
    }
  }, [chapterId]);
  useEffect(() => {
    if (top === 'film') void readFilm();
  }, [top, readFilm, mediaVersion]);
  useEvent<{ phase?: string }>('film://progress', (p) => {
    if (p?.phase === 'done') void readFilm();
  });

  const picture = useShotPicture(shot, shots, () => {
    setCandidates((n) => n + 1);
    done();
  });
  useEffect(() => {
    if (picture.busy) setBusy({ phase: 'submit', clip: false });
    else setBusy((b) => (b && !b.clip ? null : b));
  }, [picture.busy]);

  const openClip = async () => {
    const preview = await clipPreview(id);
    if (!preview) return;
    const mode = type.hasStockFootage || !imageGen ? 'still' : 'motion';
    setClip({ preview, choice: { mode, prompt: preview.prompt, duration: snapDuration(preview.duration), longTarget: 0, linkNext: false } });
  };

  const startClip = async () => {
    if (!clip) return;
    const req = clipRequest(clip.choice, clip.preview);
    setClip(null);
    setBusy({ phase: 'submit', clip: true });
    try {
      if (req.kind === 'still') {
        await mediaApi.generateShotStillVideo(id, req.duration);
        setBusy(null);
        done();
        if (current.current === id) setTab('video');
        feedback().message.success('静图视频已生成');
      } else if (req.kind === 'long') {
        await mediaApi.generateShotVideoLong(id, req.targetSecs);
        setBusy(null);
        done();
        if (current.current === id) setTab('video');
        feedback().message.success('长镜头已生成');
      } else {
        clipFor.current = id;
        await mediaApi.generateShotVideo(id, req.promptOverride, req.durationOverride, req.lastFrameShotId);
        // Busy lasts until this shot's progress event ends it.
        feedback().message.success('已提交，后台生成中');
      }
    } catch (e) {
      clipFor.current = null;
      setBusy(null);
      feedback().message.error(errorText(e));
    }
  };

  // As in the list view, a speaker without a voice is asked about first.
  const dub = async (allowUnconfigured = false) => {
    setBusy({ phase: 'submit', clip: false });
    try {
      await mediaApi.generateShotAudio(id, allowUnconfigured);
      done();
      feedback().message.success('配音完成');
    } catch (e) {
      if (!handleVoiceNotConfigured(e, navigate, feedback(), () => dub(true))) feedback().message.error(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const importOwn = async (kind: 'image' | 'video' | 'audio') => {
    const forShot = id;
    const no = str(shot.shot_no) || String(shot.shot_no ?? '');
    if (kind === 'image' && importing.image === forShot) return;
    if (kind === 'audio' && importing.audio === forShot) return;
    let path: string | undefined;
    try {
      const filters = kind === 'image' ? [{ name: '图片', extensions: ['png', 'jpg', 'jpeg', 'webp'] }] : kind === 'video' ? VIDEO_FILTER : AUDIO_FILTER;
      const picked = await platform.openDialog({ filters, multiple: false });
      path = (Array.isArray(picked) ? picked[0] : picked) ?? undefined;
    } catch (e) {
      feedback().message.error(errorText(e));
      return;
    }
    if (!path) return;
    if (kind !== 'video') setImporting((s) => ({ ...s, [kind]: forShot }));
    await reportFailure(
      feedback().message,
      async () => {
        if (kind === 'image') await storyboardApi.importShotImage(forShot, path);
        else if (kind === 'video') await mediaApi.importShotVideo(forShot, path);
        else await mediaApi.importShotAudio(forShot, path);
        done();
        const still = current.current === forShot;
        if (kind === 'image') {
          if (still) {
            setCandidates((n) => n + 1);
            setTab('image');
          }
          feedback().message.success(still ? '已导入，并设为当前图' : `镜 ${no} 的图已导入，并设为该镜当前图`);
        } else if (kind === 'audio') {
          if (still) setTab('audio');
          feedback().message.success(still ? '配音已导入，成为本镜最新配音' : `镜 ${no} 的配音已导入，成为该镜最新配音`);
        } else feedback().message.success('视频已导入');
      },
      () => {
        if (kind !== 'video') setImporting((s) => (s[kind] === forShot ? { ...s, [kind]: null } : s));
      },
    );
  };

  const copyPrompt = async () => {
    try {
      const p = asVideoPreview(await mediaApi.previewShotVideo(id));
      await navigator.clipboard.writeText(p.prompt);
      feedback().message.success('提示词已复制 —— 去即梦/可灵等平台「图生视频」粘贴即可');
    } catch (e) {
      feedback().message.error(errorText(e));
    }
  };

  const exportCurrent = () => {
    if (tab === 'image') void exportMediaFile(imagePath || null, `分镜${id}_出图`);
    else if (tab === 'video') void exportMediaFile(media?.clip?.path, `分镜${id}_视频`);
    else void exportMediaFile(media?.audio?.path, `分镜${id}_配音`);
  };

  const m = media && media.forShot === id ? media : null;
  const hasPicture = shotHasImage(shot);
  const anyBusy = !!busy || picture.busy;
  const coverBusy = anyBusy || (tab === 'video' && isActiveStatus(m?.videoStatus));
  const phase = busy?.phase ?? (coverBusy ? 'running' : '');
  const phaseLabel = phase === 'submit' ? '提交中…' : phase === 'running' || !phase ? '生成中…' : phase;
  const summary = voiceSummary(shot, characters, narrator, voices);
  const fileDialogs = platform.hasFileDialogs();

  const tabStatus = tab === 'image' ? (status === 'pending' && !imageGen ? '' : status) : tab === 'video' ? m?.videoStatus ?? '' : m?.audioStatus ?? '';
  const dot = (on: boolean) => <span className={on ? 'sb-media-dot on' : 'sb-media-dot'} />;
  const tabs = [
    ...(features.shotImages ? [{ value: 'image', label: <span>{dot(hasPicture)}图片</span> }] : []),
    ...(features.shotVideo ? [{ value: 'video', label: <span>{dot(!!m?.clip)}{imageGen ? '视频' : '画面素材'}</span> }] : []),
    ...(features.dubbing ? [{ value: 'audio', label: <span>{dot(!!m?.audio)}配音</span> }] : []),
  ];

  let frame: React.ReactNode;
  if (tab === 'image') {
    frame = m?.picture ? (
      <Image
        src={m.picture}
        alt="当前图"
        rootClassName="sb-media-fill"
        preview={pictureViewer(m.picture, exportCurrent)}
      />
    ) : (
      <span className="sb-media-empty">未出图</span>
    );
  } else if (tab === 'video') {
    frame = m?.clip?.src ? <MediaPreview src={m.clip.src} path={m.clip.path} width="100%" height="100%" testId="studio-video" /> : <span className="sb-media-empty">未生成视频</span>;
  } else {
    frame = (
      <div className="sb-media-audio">
        <SoundOutlined style={{ fontSize: 32, opacity: 0.6 }} />
        <Tooltip title={summary.jumpTo ? '点击去配置' : summary.label}>
          <button
            type="button"
            className={summary.warn ? 'sb-voice-chip warn' : 'sb-voice-chip'}
            data-testid="studio-voice-chip"
            onClick={() => summary.jumpTo && navigate(summary.jumpTo === 'bible' ? '/story-bible' : '/settings', summary.jumpTo === 'tts' ? { state: { providerKind: 'tts' } } : undefined)}
          >
            {summary.label}
          </button>
        </Tooltip>
        {m?.audio?.src ? <audio src={m.audio.src} controls preload="metadata" style={{ width: 180 }} data-testid="studio-audio" /> : <span className="sb-media-empty">未配音</span>}
        {fileDialogs ? (
          <Button
            size="small"
            title="选一个本机音频作为本镜配音（mp3 / wav / m4a / aac / ogg / flac）"
            disabled={anyBusy || importing.audio !== null}
            onClick={() => void importOwn('audio')}
          >
            {importing.audio !== null ? '导入中…' : '导入配音'}
          </Button>
        ) : null}
      </div>
    );
  }

  const onShot = top === 'shot';
  const filmFrame = film?.src ? (
    <video key={film.src} src={film.src} controls preload="metadata" className="sb-media-film" data-testid="studio-film" />
  ) : (
    <span className="sb-media-empty">本章还没有成片，去顶栏「生成成片」</span>
  );

  const buttons: React.ReactNode[] = [];
  const big = (key: string, label: string, icon: React.ReactNode, onClick: () => void, off = false) =>
    buttons.push(
      <Button key={key} className="sb-media-big" icon={icon} disabled={anyBusy || off} onClick={onClick}>
        {label}
      </Button>,
    );
  if (imageGen) {
    big('draw', hasPicture ? '重新出图' : '出图', <PictureOutlined />, picture.open);
    if (features.shotVideo) big('video', '生成视频', <VideoCameraOutlined />, () => void openClip(), !hasPicture);
  } else {
    if (fileDialogs && features.shotImages) big('own', importing.image !== null ? '导入中…' : '上传自有图', <PictureOutlined />, () => void importOwn('image'));
    if (features.shotVideo) big('still', '静图成片', <VideoCameraOutlined />, () => void openClip(), !hasPicture);
  }
  if (type.hasStockFootage && features.stockFootage && fileDialogs) big('fill', '填充素材', <ImportOutlined />, () => void importOwn('video'));
  if (features.dubbing) big('dub', '配音', <AudioOutlined />, () => void dub(), !canDub(shot));

  const links: React.ReactNode[] = [];
  if (imageGen) {
    if (features.shotVideo) {
      links.push(
        <Button key="copy" type="link" size="small" onClick={() => void copyPrompt()}>
          复制提示词
        </Button>,
      );
      if (fileDialogs)
        links.push(
          <Button key="import" type="link" size="small" onClick={() => void importOwn('video')}>
            导入视频
          </Button>,
        );
    }
  } else if (features.dubbing && fileDialogs) {
    links.push(
      <Button key="audio" type="link" size="small" disabled={importing.audio !== null} onClick={() => void importOwn('audio')}>
        {importing.audio !== null ? '导入中…' : '导入配音'}
      </Button>,
    );
  }
  if (fileDialogs)
    links.push(
      <Button key="export" type="link" size="small" icon={<DownloadOutlined />} onClick={exportCurrent}>
        导出本镜
      </Button>,
    );
  if (imageGen && features.shotVideo)
    links.push(
      <ManualVideoHelp
        key="help"
        copyLabel="复制提示词"
        importLabel="导入视频"
        copyGap=""
        trigger={
          <Button type="link" size="small" title="手动生成视频教程" icon={<QuestionCircleOutlined />}>
            {' 帮助'}
          </Button>
        }
      />,
    );

  return (
    <aside className="sb-media" data-testid="shot-media">
      <div className="sb-media-head">
        {features.films ? (
          <Segmented
            size="small"
            value={top}
            options={[
              { value: 'shot', label: '本镜' },
              { value: 'film', label: '完整片' },
            ]}
            onChange={(v) => setTop(v as TopTab)}
            data-testid="media-top-tab"
          />
        ) : null}
        {onShot ? <Segmented size="small" value={tab} options={tabs} onChange={(v) => setTab(v as MediaTab)} /> : null}
        <span style={{ flex: 1 }} />
        {onShot && tabStatus && tabStatus !== 'done' ? <StatusTag status={tabStatus} /> : null}
        {onShot && records.length > 0 ? (
          <Popover title="任务记录" content={<TaskList tasks={records} />} trigger="click">
            <Tooltip title="任务记录">
              <Button size="small" type="text" icon={<UnorderedListOutlined />} aria-label="任务记录">
                {records.length}
              </Button>
            </Tooltip>
          </Popover>
        ) : null}
      </div>
      <div className="sb-media-frame" data-testid="studio-frame">
        {onShot ? frame : filmFrame}
        {(onShot ? coverBusy : anyBusy) ? (
          <div className="sb-media-busy">
            <Spin />
            <span>{phaseLabel}</span>
            <Button size="small" danger onClick={() => mediaApi.cancelShotVideo(id).catch(() => {})}>
              {' 停止'}
            </Button>
          </div>
        ) : null}
      </div>
      {onShot ? (
        <Typography.Text type="secondary" className="sb-media-caption">
          当前镜画面预览 · 竖屏 9:16
        </Typography.Text>
      ) : film?.stale ? (
        <Typography.Text type="warning" className="sb-media-caption" data-testid="film-tab-stale">
          ⚠ 成片已过期：有分镜在生成成片之后才完成，当前成片未包含它们。请到顶栏「生成成片」重新合成
        </Typography.Text>
      ) : (
        <Typography.Text type="secondary" className="sb-media-caption">
          整章完整成片 · 竖屏 9:16
        </Typography.Text>
      )}
      {onShot && tab === 'image' && features.shotImages ? (
        <CandidateStrip
          shotId={id}
          currentPath={imagePath}
          refreshKey={candidates}
          disabled={anyBusy || importing.image !== null}
          onShotChange={() => done()}
          extra={
            fileDialogs ? (
              <Button
                type="link"
                size="small"
                style={{ padding: 0 }}
                title="选一张本机图片作为本镜的新候选图，并设为当前图（png / jpg / webp）"
                onClick={() => void importOwn('image')}
              >
                {importing.image !== null ? '导入中…' : '上传自有图'}
              </Button>
            ) : null
          }
        />
      ) : null}
      <div className="sb-media-actions">
        {onShot ? (
          <>
            <div
              className={gridColumns(buttons.length) >= 4 ? 'sb-media-grid stacked' : 'sb-media-grid'}
              style={{ gridTemplateColumns: `repeat(${gridColumns(buttons.length)}, minmax(0, 1fr))` }}
            >
              {buttons}
            </div>
            <div className="sb-media-links">{links}</div>
          </>
        ) : (
          <div className="sb-media-grid" style={{ gridTemplateColumns: 'repeat(2, 1fr)' }}>
            {fileDialogs ? (
              <Button className="sb-media-big" icon={<DownloadOutlined />} disabled={!film?.src} onClick={() => void exportChapterFilm(chapterId, '成片.mp4')}>
                {' 导出成片'}
              </Button>
            ) : null}
            <Button className="sb-media-big" icon={<ExportOutlined />} onClick={() => void exportDraft()}>
              {' 导出剪映草稿'}
            </Button>
          </div>
        )}
      </div>
      {picture.dialog}
      <ClipDialog
        open={!!clip}
        variant="studio"
        preview={clip?.preview ?? null}
        hasImageGen={imageGen}
        choice={clip?.choice ?? { mode: 'motion', prompt: '', duration: 5, longTarget: 0, linkNext: false }}
        onChange={(choice) => setClip((c) => (c ? { ...c, choice } : c))}
        onOk={() => void startClip()}
        onCancel={() => setClip(null)}
      />
    </aside>
  );
}
