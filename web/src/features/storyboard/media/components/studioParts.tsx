// The pieces the studio's media column is drawn from: the frame of each tab,
// the action grid and its links, and the film tab's exports.
import type { ReactNode } from 'react';
import { Button, Image, Tooltip } from 'antd';
import { AudioOutlined, DownloadOutlined, ExportOutlined, ImportOutlined, PictureOutlined, QuestionCircleOutlined, SoundOutlined, VideoCameraOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { features } from '../../../../lib/features';
import { exportChapterFilm } from '../../film';
import { pictureViewer } from '../../images';
import { gridColumns, type MediaTab, type ShotMedia, type StudioFilm, type VoiceSummary } from '../logic';
import { ManualVideoHelp, MediaPreview } from './parts';

export function ShotFrame(p: {
  tab: MediaTab;
  media: ShotMedia | null;
  summary: VoiceSummary;
  fileDialogs: boolean;
  importDisabled: boolean;
  importingAudio: boolean;
  onExport(): void;
  onImportAudio(): void;
}) {
  const navigate = useNavigate();
  const m = p.media;
  if (p.tab === 'image')
    return m?.picture ? (
      <Image src={m.picture} alt="当前图" rootClassName="sb-media-fill" preview={pictureViewer(m.picture, p.onExport)} />
    ) : (
      <span className="sb-media-empty">未出图</span>
    );
  if (p.tab === 'video')
    return m?.clip?.src ? (
      <MediaPreview src={m.clip.src} path={m.clip.path} width="100%" height="100%" testId="studio-video" />
    ) : (
      <span className="sb-media-empty">未生成视频</span>
    );
  const { summary } = p;
  const jump = () =>
    summary.jumpTo && navigate(summary.jumpTo === 'bible' ? '/story-bible' : '/settings', summary.jumpTo === 'tts' ? { state: { providerKind: 'tts' } } : undefined);
  return (
    <div className="sb-media-audio">
      <SoundOutlined style={{ fontSize: 32, opacity: 0.6 }} />
      <Tooltip title={summary.jumpTo ? '点击去配置' : summary.label}>
        <button type="button" className={summary.warn ? 'sb-voice-chip warn' : 'sb-voice-chip'} data-testid="studio-voice-chip" onClick={jump}>
          {summary.label}
        </button>
      </Tooltip>
      {m?.audio?.src ? <audio src={m.audio.src} controls preload="metadata" style={{ width: 180 }} data-testid="studio-audio" /> : <span className="sb-media-empty">未配音</span>}
      {p.fileDialogs ? (
        <Button size="small" title="选一个本机音频作为本镜配音（mp3 / wav / m4a / aac / ogg / flac）" disabled={p.importDisabled} onClick={p.onImportAudio}>
          {p.importingAudio ? '导入中…' : '导入配音'}
        </Button>
      ) : null}
    </div>
  );
}

export function FilmFrame({ film }: { film: StudioFilm | null }) {
  return film?.src ? (
    <video key={film.src} src={film.src} controls preload="metadata" className="sb-media-film" data-testid="studio-film" />
  ) : (
    <span className="sb-media-empty">本章还没有成片，去顶栏「生成成片」</span>
  );
}

export interface ShotActionsProps {
  imageGen: boolean;
  stockFill: boolean;
  fileDialogs: boolean;
  busy: boolean;
  hasPicture: boolean;
  canDub: boolean;
  importingImage: boolean;
  importingAudio: boolean;
  onDraw(): void;
  onClip(): void;
  onOwn(kind: 'image' | 'video' | 'audio'): void;
  onDub(): void;
  /** While this panel's dubbing runs: its 停止. */
  onStopDub?(): void;
  onCopyPrompt(): void;
  onExport(): void;
}

/** The big buttons of the current shot, and the links under them. */
export function ShotActions(p: ShotActionsProps) {
  const buttons: ReactNode[] = [];
  const big = (key: string, label: string, icon: ReactNode, onClick: () => void, off = false) =>
    buttons.push(
      <Button key={key} className="sb-media-big" icon={icon} disabled={p.busy || off} onClick={onClick}>
        {label}
      </Button>,
    );
  if (p.imageGen) {
    big('draw', p.hasPicture ? '重新出图' : '出图', <PictureOutlined />, p.onDraw);
    if (features.shotVideo) big('video', '生成视频', <VideoCameraOutlined />, p.onClip, !p.hasPicture);
  } else {
    if (p.fileDialogs && features.shotImages) big('own', p.importingImage ? '导入中…' : '上传自有图', <PictureOutlined />, () => p.onOwn('image'));
    if (features.shotVideo) big('still', '静图成片', <VideoCameraOutlined />, p.onClip, !p.hasPicture);
  }
  if (p.stockFill) big('fill', '填充素材', <ImportOutlined />, () => p.onOwn('video'));
  if (features.dubbing) big('dub', '配音', <AudioOutlined />, p.onDub, !p.canDub);
  if (p.onStopDub)
    buttons.push(
      <Button key="stop-dub" className="sb-media-big" aria-label="停止本镜配音" onClick={p.onStopDub}>
        停止
      </Button>,
    );

  const link = (key: string, label: ReactNode, onClick: () => void, extra: { disabled?: boolean; icon?: ReactNode } = {}) => (
    <Button key={key} type="link" size="small" {...extra} onClick={onClick}>
      {label}
    </Button>
  );
  const links: ReactNode[] = [];
  if (p.imageGen && features.shotVideo) {
    links.push(link('copy', '复制提示词', p.onCopyPrompt));
    if (p.fileDialogs) links.push(link('import', '导入视频', () => p.onOwn('video')));
  } else if (!p.imageGen && features.dubbing && p.fileDialogs) {
    links.push(link('audio', p.importingAudio ? '导入中…' : '导入配音', () => p.onOwn('audio'), { disabled: p.importingAudio }));
  }
  if (p.fileDialogs) links.push(link('export', '导出本镜', p.onExport, { icon: <DownloadOutlined /> }));
  if (p.imageGen && features.shotVideo)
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

  const columns = gridColumns(buttons.length);
  return (
    <>
      <div className={columns >= 4 ? 'sb-media-grid stacked' : 'sb-media-grid'} style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
        {buttons}
      </div>
      <div className="sb-media-links">{links}</div>
    </>
  );
}

/** The film tab's exports. */
export function FilmActions({ chapterId, film, fileDialogs, onDraft }: { chapterId: number; film: StudioFilm | null; fileDialogs: boolean; onDraft(): void }) {
  return (
    <div className="sb-media-grid" style={{ gridTemplateColumns: 'repeat(2, 1fr)' }}>
      {fileDialogs ? (
        <Button className="sb-media-big" icon={<DownloadOutlined />} disabled={!film?.src} onClick={() => void exportChapterFilm(chapterId, '成片.mp4')}>
          {' 导出成片'}
        </Button>
      ) : null}
      <Button className="sb-media-big" icon={<ExportOutlined />} onClick={onDraft}>
        {' 导出剪映草稿'}
      </Button>
    </div>
  );
}
