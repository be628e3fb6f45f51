// The studio's right-hand column: the current shot's picture, clip and
// dubbing, previewed, made, imported and exported.
import '../media.css';
import { Button, Popover, Segmented, Spin, Tooltip, Typography } from 'antd';
import { UnorderedListOutlined } from '@ant-design/icons';
import { platform } from '../../../../api/platform';
import type { Character, StoryboardShot } from '../../../../api/types';
import { contentType } from '../../../../api/contentTypes';
import { features } from '../../../../lib/features';
import { useCurrentWorkStore } from '../../../../store/currentWork';
import { useDraftExport } from '../../film';
import { CandidateStrip } from '../../images';
import { shotHasImage } from '../../images/logic';
import { copyClipPrompt, stopShotDub, stopShotVideo } from '../actions';
import { canDub, isActiveStatus, panelTabStatus, voiceSummary, type MediaTab, type TopTab } from '../logic';
import { useVoices } from '../useVoices';
import { ClipDialog } from './ClipDialog';
import { StatusTag, TaskList } from './parts';
import { FilmActions, FilmFrame, ShotActions, ShotFrame } from './studioParts';
import { useShotMediaPanel } from './useShotMediaPanel';

export interface ShotMediaPanelProps {
  shot: StoryboardShot | null;
  characters: readonly Character[];
  shots: readonly StoryboardShot[];
  /** Asks the studio to read its shots again. */
  reload(): void;
  /** Rises when the toolbar changed media; the panel reads again. */
  mediaVersion: number;
}

const NO_CLIP = { mode: 'motion' as const, prompt: '', duration: 5, longTarget: 0, linkNext: false };

export function ShotMediaPanel(props: ShotMediaPanelProps) {
  if (!props.shot) return <aside className="sb-media" data-testid="shot-media" />;
  return <Panel {...props} shot={props.shot} />;
}

function Panel({ shot, characters, shots, reload, mediaVersion }: ShotMediaPanelProps & { shot: StoryboardShot }) {
  const project = useCurrentWorkStore((s) => s.currentProject);
  const type = contentType(project?.content_type);
  const imageGen = type.hasImageGen && features.shotImages;
  const firstTab: MediaTab = imageGen ? 'image' : features.shotVideo ? 'video' : 'audio';
  const p = useShotMediaPanel({ shot, shots, imageGen, stillClips: type.hasStockFootage || !imageGen, firstTab, mediaVersion, reload });
  const { s, dispatch, media: m, picture } = p;
  const exportDraft = useDraftExport(p.chapterId, false, false);
  const { narrator, voices } = useVoices();
  const id = shot.id;

  const hasPicture = shotHasImage(shot);
  const anyBusy = !!s.busy || picture.busy;
  const coverBusy = anyBusy || (s.tab === 'video' && isActiveStatus(m?.videoStatus));
  const phase = s.busy?.phase ?? (coverBusy ? 'running' : '');
  const phaseLabel = phase === 'submit' ? '提交中…' : phase === 'running' || !phase ? '生成中…' : phase;
  const fileDialogs = platform.hasFileDialogs();
  const tabStatus = panelTabStatus(s, p.status);
  const onShot = s.top === 'shot';
  const records = s.records.tasks;

  const dot = (on: boolean) => <span className={on ? 'sb-media-dot on' : 'sb-media-dot'} />;
  const tabs = [
    ...(features.shotImages ? [{ value: 'image', label: <span>{dot(hasPicture)}图片</span> }] : []),
    ...(features.shotVideo ? [{ value: 'video', label: <span>{dot(!!m?.clip)}{imageGen ? '视频' : '画面素材'}</span> }] : []),
    ...(features.dubbing ? [{ value: 'audio', label: <span>{dot(!!m?.audio)}配音</span> }] : []),
  ];

  return (
    <aside className="sb-media" data-testid="shot-media">
      <div className="sb-media-head">
        {features.films ? (
          <Segmented
            size="small"
            value={s.top}
            options={[
              { value: 'shot', label: '本镜' },
              { value: 'film', label: '完整片' },
            ]}
            onChange={(v) => dispatch({ type: 'set', fields: { top: v as TopTab } })}
            data-testid="media-top-tab"
          />
        ) : null}
        {onShot ? <Segmented size="small" value={s.tab} options={tabs} onChange={(v) => dispatch({ type: 'set', fields: { tab: v as MediaTab } })} /> : null}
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
        {onShot ? (
          <ShotFrame
            tab={s.tab}
            media={m}
            summary={voiceSummary(shot, characters, narrator, voices)}
            fileDialogs={fileDialogs}
            importDisabled={anyBusy || s.importing.audio !== null}
            importingAudio={s.importing.audio !== null}
            onExport={p.exportCurrent}
            onImportAudio={() => void p.importOwn('audio')}
          />
        ) : (
          <FilmFrame film={s.film} />
        )}
        {(onShot ? coverBusy : anyBusy) ? (
          <div className="sb-media-busy">
            <Spin />
            <span>{phaseLabel}</span>
            <Button size="small" danger onClick={() => stopShotVideo(id)}>
              {' 停止'}
            </Button>
          </div>
        ) : null}
      </div>
      {onShot ? (
        <Typography.Text type="secondary" className="sb-media-caption">
          当前镜画面预览 · 竖屏 9:16
        </Typography.Text>
      ) : s.film?.stale ? (
        <Typography.Text type="warning" className="sb-media-caption" data-testid="film-tab-stale">
          ⚠ 成片已过期：有分镜在生成成片之后才完成，当前成片未包含它们。请到顶栏「生成成片」重新合成
        </Typography.Text>
      ) : (
        <Typography.Text type="secondary" className="sb-media-caption">
          整章完整成片 · 竖屏 9:16
        </Typography.Text>
      )}
      {onShot && s.tab === 'image' && features.shotImages ? (
        <CandidateStrip
          shotId={id}
          currentPath={p.imagePath}
          refreshKey={s.candidates}
          disabled={anyBusy || s.importing.image !== null}
          onShotChange={() => p.done()}
          extra={
            fileDialogs ? (
              <Button
                type="link"
                size="small"
                style={{ padding: 0 }}
                title="选一张本机图片作为本镜的新候选图，并设为当前图（png / jpg / webp）"
                onClick={() => void p.importOwn('image')}
              >
                {s.importing.image !== null ? '导入中…' : '上传自有图'}
              </Button>
            ) : null
          }
        />
      ) : null}
      <div className="sb-media-actions">
        {onShot ? (
          <ShotActions
            imageGen={imageGen}
            stockFill={type.hasStockFootage && features.stockFootage && fileDialogs}
            fileDialogs={fileDialogs}
            busy={anyBusy}
            hasPicture={hasPicture}
            canDub={canDub(shot)}
            importingImage={s.importing.image !== null}
            importingAudio={s.importing.audio !== null}
            onDraw={picture.open}
            onClip={() => void p.openClip()}
            onOwn={(k) => void p.importOwn(k)}
            onDub={() => void p.dub()}
            onStopDub={s.busy?.dub ? () => stopShotDub(s.busy!.dub!) : undefined}
            onCopyPrompt={() => void copyClipPrompt(id)}
            onExport={p.exportCurrent}
          />
        ) : (
          <FilmActions chapterId={p.chapterId} film={s.film} fileDialogs={fileDialogs} onDraft={() => void exportDraft()} />
        )}
      </div>
      {picture.dialog}
      <ClipDialog
        open={!!s.clip}
        variant="studio"
        preview={s.clip?.preview ?? null}
        hasImageGen={imageGen}
        choice={s.clip?.choice ?? NO_CLIP}
        onChange={(choice) => dispatch({ type: 'clip choice', choice })}
        onOk={() => void p.startClip()}
        onCancel={() => dispatch({ type: 'set', fields: { clip: null } })}
      />
    </aside>
  );
}
