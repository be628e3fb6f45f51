import type { ReactNode } from 'react';
import { Button, Tooltip } from 'antd';
import { ImportOutlined, PictureOutlined, PlusOutlined, SoundOutlined } from '@ant-design/icons';
import { storyboardSlots } from '../../../slots/storyboard';
import { platform } from '../../../api/platform';
import { contentType, isFree } from '../../../api/contentTypes';
import { features } from '../../../lib/features';
import { durationText } from '../../../lib/format';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { useActiveJobsStore } from '../../../store/activeJobs';
import { SplitFailureNote } from '../creation';
import { ChapterImageJob, useOwnImageImport } from '../images';
import { ChapterMediaJob, ChapterVideoImport, useOwnAudioImport } from '../media';
import { ChapterFilmJob, TaskCentre, type ChapterFilm } from '../film';
import type { Shot } from '../logic';
import { chapterDurationSecs } from '../shared';
import { useStockFootage } from './StockFootage';
import { ExportMenu } from './toolbar/ExportMenu';
import { useSlotDialogs } from './toolbar/useSlotDialogs';
import { useSplitTools } from './toolbar/useSplitTools';

export interface ToolbarProps {
  layout: 'list' | 'studio';
  projectId: number;
  chapterId: number;
  artStyle: string;
  shots: readonly Shot[];
  loaded: boolean;
  reload(): unknown;
  /** The shots after a chapter job. */
  onShotsChange(shots: Shot[]): void;
  /** Opens the import dialog, which the layout owns (its idea box opens it too). */
  onImport(): void;
  /** "手动加镜" of the list layout. */
  onAdd?(): void;
  /** Shot video and dubbing panels that report themselves busy (list layout). */
  busyVideos?: number;
  busyAudios?: number;
  /** Tells the studio that media changed (its panel reads again). */
  onMediaChanged?(): void;
  /** After own audio landed on the shots (the list's dubbing panels read again). */
  onAudioImported?(): void;
  /** The list layout's latest film, which its film strip shows. */
  film?: ChapterFilm;
}

/** The chapter-wide actions above either layout. */
export function StoryboardToolbar({ layout, projectId, chapterId, artStyle, shots, loaded, reload, onShotsChange, onImport, onAdd, busyVideos = 0, busyAudios = 0, onMediaChanged, onAudioImported, film }: ToolbarProps) {
  const project = useCurrentWorkStore((s) => s.currentProject);
  const type = contentType(project?.content_type);
  const free = isFree(project?.content_type);
  const studio = layout === 'studio';
  const { ArtStylePicker } = storyboardSlots;

  // Chapter jobs hold the shots: while one runs (here or marked by another layout) nothing else starts.
  const busy = useActiveJobsStore((s) => ['img', 'vid', 'aud'].some((k) => `${k}:${chapterId}` in s.active));
  const videoRunning = useActiveJobsStore((s) => `vid:${chapterId}` in s.active);
  const { splitting, provider, split } = useSplitTools({ studio, projectId, chapterId, shots, loaded, free, busy });
  const slots = useSlotDialogs({
    projectId,
    chapterId,
    shots,
    productScript: type.hasProductCard,
    scriptHeld: !loaded || splitting || (studio && busy),
    reload,
  });
  const mediaChanged = () => {
    void reload();
    onMediaChanged?.();
  };
  const stock = useStockFootage({
    projectId,
    chapterId,
    shots,
    imageGen: features.shotImages && type.hasImageGen,
    disabled: splitting || (studio && busy),
    onShotsChange,
    onFilled: mediaChanged,
  });
  const ownImages = useOwnImageImport(chapterId, shots, mediaChanged);
  const ownAudio = useOwnAudioImport(chapterId, shots, () => {
    mediaChanged();
    onAudioImported?.();
  });

  const items: ReactNode[] = [];
  const add = (key: string, node: ReactNode) =>
    items.push(
      <span key={key} data-tool={key}>
        {node}
      </span>,
    );

  add('provider', provider);
  add('split', split);
  if (!studio && onAdd) {
    add(
      'add',
      <Button size="small" icon={<PlusOutlined />} onClick={onAdd} data-testid="sb-add">
        手动加镜
      </Button>,
    );
  }
  add(
    'import',
    <Button size="small" icon={<ImportOutlined />} disabled={!loaded || splitting || (studio && busy)} onClick={onImport}>
      导入分镜
    </Button>,
  );
  // The own-media batches: files picked in order onto the chapter's shots.
  const ownBatch = (key: string, on: boolean, batch: { picking: boolean; start(): Promise<void> }, icon: ReactNode, title: string, label: string) => {
    if (!on || !platform.hasFileDialogs()) return;
    add(
      key,
      <Button size="small" icon={icon} title={title} disabled={splitting || shots.length === 0 || batch.picking || (studio && busy)} onClick={() => void batch.start()}>
        {label}
      </Button>,
    );
  };
  ownBatch('own-images', features.shotImages, ownImages, <PictureOutlined />, '选多张本机图片，按顺序对应本章镜头（可按文件名自然排序）', '导入图片');
  ownBatch('own-audio', features.dubbing, ownAudio, <SoundOutlined />, '选多个本机音频，按顺序对应本章镜头（可按文件名自然排序）；导入后成片 / 剪映直接使用', '导入配音');
  if (features.shotImages && type.hasImageGen) {
    if (studio) add('sep', <span className="sb-sep" />);
    add(
      'chapter-images',
      <ChapterImageJob
        chapterId={chapterId}
        shots={shots}
        onShotsChange={(list) => onShotsChange(list as Shot[])}
        onMediaChanged={mediaChanged}
        disabled={splitting}
        variant={layout}
      />,
    );
    add(
      'chapter-videos',
      <ChapterMediaJob kind="video" chapterId={chapterId} shots={shots} onMediaChanged={mediaChanged} disabled={splitting || busyVideos > 0} variant={layout} />,
    );
  }
  if (features.stockFootage && type.hasStockFootage) {
    for (const b of stock.buttons) add(b.key, b.node);
  }
  if (type.hasStockFootage && shots.length > 0) {
    const t = durationText(chapterDurationSecs(shots));
    add(
      'estimate',
      <Tooltip title="按各镜口播字数估算节奏；成片实际时长以真实配音为准">
        <span className="sb-estimate">{studio ? `预估总时长 ~${t}` : `预估 ~${t}`}</span>
      </Tooltip>,
    );
  }
  const importVideos = (
    <ChapterVideoImport
      chapterId={chapterId}
      shotCount={shots.length}
      disabled={splitting || (studio && busy) || videoRunning}
      variant={layout}
      onImported={mediaChanged}
    />
  );
  // The list puts the video import before the chapter dubbing, the studio after it.
  if (!studio) add('import-videos', importVideos);
  add(
    'chapter-audios',
    <ChapterMediaJob kind="audio" chapterId={chapterId} shots={shots} onMediaChanged={mediaChanged} disabled={splitting || busyAudios > 0} variant={layout} />,
  );
  if (studio) add('import-videos', importVideos);
  const exportMenu = (
    <ExportMenu
      layout={layout}
      chapterId={chapterId}
      shotCount={shots.length}
      disabled={studio && busy}
      hasCover={slots.hasCover}
      hasPack={slots.hasPack}
      onCover={slots.openCover}
      onPack={slots.openPack}
    />
  );
  // The chapter the film parts work on, in this layout.
  const filmScope = { layout, projectId, chapterId, shots };
  const filmJob = features.films ? (
    <ChapterFilmJob
      {...filmScope}
      drawsImages={type.hasImageGen}
      disabled={studio && busy}
      onFinished={(task) => {
        if (task) void film?.take(task);
        else void film?.refresh();
        if (task) onMediaChanged?.();
      }}
    />
  ) : null;
  const taskCentre = features.films ? (
    <TaskCentre
      {...filmScope}
      onRetried={(kind) => {
        if (kind === 'film') void film?.refresh();
        if (studio) mediaChanged();
        else if (kind === 'image') void reload();
      }}
    />
  ) : null;
  // The list offers the film, then the task centre, then the exports; the studio the film, the exports, then the task centre.
  if (filmJob) add('film', filmJob);
  if (!studio && taskCentre) add('tasks', taskCentre);
  if (features.films || platform.hasFileDialogs()) add('export', exportMenu);
  if (studio && taskCentre) add('tasks', taskCentre);

  if (slots.scriptButton) add('script', slots.scriptButton);
  if (slots.variantsButton) add('variants', slots.variantsButton);

  // The work's art style heads the toolbar where shots get drawn.
  const picker = ArtStylePicker && type.hasImageGen ? <ArtStylePicker projectId={projectId} artStyle={artStyle} /> : null;
  const toolbar = (
    <div className={`sb-toolbar sb-toolbar-${layout}`} data-testid="sb-toolbar" data-project={projectId}>
      {studio && picker ? <div style={{ flexBasis: '100%' }}>{picker}</div> : null}
      {items}
      {!studio ? <span className="sb-count">共 {shots.length} 镜</span> : null}
      <SplitFailureNote chapterId={chapterId} />
      {ownImages.dialogs}
      {ownAudio.dialogs}
      {slots.dialogs}
      {features.stockFootage && type.hasStockFootage ? stock.dialogs : null}
    </div>
  );
  return !studio && picker ? (
    <>
      <div style={{ padding: '8px 16px 0', flex: 'none' }}>{picker}</div>
      {toolbar}
    </>
  ) : (
    toolbar
  );
}
