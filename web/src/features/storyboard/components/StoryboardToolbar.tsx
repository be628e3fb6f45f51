import { useState, type ReactNode } from 'react';
import { App, Button, Dropdown, Select, Tooltip, type MenuProps } from 'antd';
import { DownloadOutlined, ImportOutlined, PictureOutlined, PlusOutlined, SoundOutlined, ThunderboltOutlined } from '@ant-design/icons';
import { storyboardApi } from '../../../api/commands';
import { storyboardSlots } from '../../../slots/storyboard';
import { showError } from '../../../api/errors';
import { platform } from '../../../api/platform';
import { useChatProviders } from '../../../hooks/useChatProviders';
import { useEvent } from '../../../hooks/useEvent';
import { contentType, isFree } from '../../../api/contentTypes';
import { features } from '../../../lib/features';
import { durationText } from '../../../lib/format';
import { pickProvider } from '../../../api/providers';
import { chapterText } from '../../../store/chapter';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { useActiveJobsStore } from '../../../store/activeJobs';
import { useBackgroundStoryboardStore } from '../../../store/storyboardSplit';
import { regenerateStoryboard } from '../creation';
import { ChapterImageJob, useOwnImageImport } from '../images';
import { ChapterMediaJob, ChapterVideoImport, useOwnAudioImport } from '../media';
import { ChapterFilmJob, chooseDraftsDir, exportComic, TaskCentre, useDraftExport, type ChapterFilm } from '../film';
import type { Shot } from '../logic';
import { chapterDurationSecs, confirmReplaceShots } from '../shared';
import { useStockFootage } from './StockFootage';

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

const SCRIPT_FORMATS: ReadonlyArray<{ key: string; label: string }> = [
  { key: 'md', label: '导出脚本 Markdown (.md)' },
  { key: 'txt', label: '导出脚本纯文本 (.txt)' },
  { key: 'json', label: '导出脚本 JSON (.json)' },
];

/** The chapter-wide actions above either layout. */
export function StoryboardToolbar({ layout, projectId, chapterId, artStyle, shots, loaded, reload, onShotsChange, onImport, onAdd, busyVideos = 0, busyAudios = 0, onMediaChanged, onAudioImported, film }: ToolbarProps) {
  const { message } = App.useApp();
  const project = useCurrentWorkStore((s) => s.currentProject);
  const type = contentType(project?.content_type);
  const free = isFree(project?.content_type);
  const providers = useChatProviders();
  const [providerId, setProviderId] = useState<number | null>(null);
  const chosen = providerId ?? pickProvider(providers, 'chat')?.id ?? null;
  const splitting = useBackgroundStoryboardStore((s) => s.generatingChapterId === chapterId);
  const studio = layout === 'studio';
  const { ArtStylePicker, CoverDialog, PublishPackDialog, VariantsDialog, ProductScriptDialog } = storyboardSlots;
  const [coverOpen, setCoverOpen] = useState(false);
  const [packOpen, setPackOpen] = useState(false);
  const [variantsOpen, setVariantsOpen] = useState(false);
  const [scriptOpen, setScriptOpen] = useState(false);

  // The studio counts the shots a running split has produced.
  const [made, setMade] = useState(0);
  useEvent<{ chapterId?: number; shots?: number }>('ai://storyboard-progress', (p) => {
    if (p?.chapterId === chapterId && typeof p.shots === 'number') setMade(p.shots);
  });
  const produced = splitting ? made : 0;

  // Chapter jobs hold the shots: while one runs (here or marked by another layout) nothing else starts.
  const busy = useActiveJobsStore((s) => ['img', 'vid', 'aud'].some((k) => `${k}:${chapterId}` in s.active));
  const videoRunning = useActiveJobsStore((s) => `vid:${chapterId}` in s.active);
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

  const split = () => {
    if (free) {
      void regenerateStoryboard(projectId, chapterId, chosen, shots.length);
      return;
    }
    const start = () => void useBackgroundStoryboardStore.getState().start({ providerId: chosen, projectId, chapterId });
    if (shots.length === 0) start();
    else
      void confirmReplaceShots({
        chapterId,
        fallbackCount: shots.length,
        title: '重新生成分镜',
        okText: '替换生成',
        onOk: start,
      });
  };

  const exportDraft = useDraftExport(chapterId, !studio);
  const needShots = () => {
    if (shots.length > 0) return true;
    message.warning('本章还没有分镜');
    return false;
  };
  const exportScript = async (format: string) => {
    if (!needShots()) return;
    try {
      const dest = await platform.saveDialog({
        defaultPath: `分镜脚本.${format}`,
        filters: [{ name: format.toUpperCase(), extensions: [format] }],
      });
      if (!dest) return;
      await storyboardApi.exportStoryboard(chapterId, format, dest);
      message.success('分镜已导出');
    } catch (e) {
      showError(e);
    }
  };

  // An empty free chapter has nothing to split: its idea box (or an import) comes first, in either layout.
  const splitBlockedFree = free && !(chapterText(chapterId) ?? '').trim();
  const splitLabel = splitting ? (studio ? (produced > 0 ? `拆分镜中 ${produced} 镜…` : '拆分镜中…') : '拆分镜中…') : 'AI 生成分镜';
  const splitButton = (
    <Button
      size="small"
      type="primary"
      icon={<ThunderboltOutlined />}
      loading={splitting && !studio}
      disabled={!loaded || splitting || splitBlockedFree || (studio && busy)}
      onClick={split}
      data-testid="sb-split"
    >
      {splitLabel}
    </Button>
  );

  const providerSelect = (
    <Select
      size="small"
      variant={studio ? 'outlined' : 'borderless'}
      style={studio ? { minWidth: 96, maxWidth: 160 } : { minWidth: 100, maxWidth: 200 }}
      popupMatchSelectWidth={false}
      placeholder="未配置"
      notFoundContent="未配置聊天供应商"
      disabled={studio && splitting}
      value={chosen ?? undefined}
      options={providers.map((p) => ({ value: p.id, label: p.name }))}
      onChange={(v: number) => setProviderId(v)}
      aria-label="分镜 AI"
    />
  );

  const items: ReactNode[] = [];
  const add = (key: string, node: ReactNode) =>
    items.push(
      <span key={key} data-tool={key}>
        {node}
      </span>,
    );

  if (studio) {
    add('provider', <Tooltip title="分镜 AI 用的模型/供应商（可按场景切换）">{providerSelect}</Tooltip>);
  } else {
    add(
      'provider',
      <span className="sb-provider">
        分镜 AI
        <Tooltip title="分镜 AI 用的模型/供应商（可按场景切换，如分镜分析用 Claude）">{providerSelect}</Tooltip>
      </span>,
    );
  }
  add(
    'split',
    splitBlockedFree ? (
      <Tooltip title="还没有脚本：空白分镜集在正中间的输入框说一句想做什么就能生成；也可以去「脚本（可选）」页粘贴脚本，或用「导入分镜」导入你自己的分镜">
        {splitButton}
      </Tooltip>
    ) : (
      splitButton
    ),
  );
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
  const fileDialogs = platform.hasFileDialogs();
  const exportItems: NonNullable<MenuProps['items']> = [
    ...(features.films ? [{ key: 'draft', label: '导出剪映草稿（可继续编辑）' }] : []),
    ...(fileDialogs ? [{ key: 'comic', label: '导出条漫长图 (.png)' }] : []),
    ...(fileDialogs && CoverDialog ? [{ key: 'cover', label: '导出封面 (.png)…' }] : []),
    ...(fileDialogs && PublishPackDialog ? [{ key: 'pack', label: '导出发布清单（成片 + 封面 + 发布说明）…' }] : []),
  ];
  if (fileDialogs) {
    if (exportItems.length) exportItems.push({ type: 'divider' });
    exportItems.push(...SCRIPT_FORMATS.map((f) => ({ key: f.key, label: f.label })));
    if (features.films) exportItems.push({ type: 'divider' }, { key: 'drafts-dir', label: '设置剪映草稿目录…' });
  }
  const onExport = (key: string) => {
    if (key === 'drafts-dir') void chooseDraftsDir(layout);
    else if (key === 'cover') setCoverOpen(true);
    else if (key === 'pack') setPackOpen(true);
    else if (!needShots()) return;
    else if (key === 'draft') void exportDraft();
    else if (key === 'comic') void exportComic(chapterId);
    else void exportScript(key);
  };
  const exportMenu =
    exportItems.length > 0 ? (
      <Dropdown disabled={shots.length === 0 || (studio && busy)} menu={{ items: exportItems, onClick: ({ key }) => onExport(key) }}>
        <Button size="small" icon={<DownloadOutlined />} data-testid="sb-export">
          {studio ? ' 导出' : '导出'}
        </Button>
      </Dropdown>
    ) : null;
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
  if (exportMenu) add('export', exportMenu);
  if (studio && taskCentre) add('tasks', taskCentre);

  // The product script comes from the product area, for works that carry a product.
  if (ProductScriptDialog && type.hasProductCard) {
    add(
      'script',
      <Button
        size="small"
        title="按商品卖点生成脚本骨架（规则生成，不调用 AI）"
        disabled={!loaded || splitting || (studio && busy)}
        onClick={() => setScriptOpen(true)}
        data-testid="sb-script"
      >
        脚本骨架
      </Button>,
    );
  }

  // Film variants come from the films area through its slot.
  if (VariantsDialog) {
    add(
      'variants',
      <Button
        size="small"
        title="按背景音乐 / 字幕 / 转场 / 镜头顺序批量出多版成片，排队渲染、对比、命名导出"
        disabled={shots.length === 0}
        onClick={() => setVariantsOpen(true)}
        data-testid="sb-variants"
      >
        批量变体
      </Button>,
    );
  }

  // The work's art style heads the toolbar where shots get drawn.
  const picker = ArtStylePicker && type.hasImageGen ? <ArtStylePicker projectId={projectId} artStyle={artStyle} /> : null;
  const toolbar = (
    <div className={`sb-toolbar sb-toolbar-${layout}`} data-testid="sb-toolbar" data-project={projectId}>
      {studio && picker ? <div style={{ flexBasis: '100%' }}>{picker}</div> : null}
      {items}
      {!studio ? <span className="sb-count">共 {shots.length} 镜</span> : null}
      {ownImages.dialogs}
      {ownAudio.dialogs}
      {CoverDialog ? <CoverDialog projectId={projectId} chapterId={chapterId} open={coverOpen} onClose={() => setCoverOpen(false)} /> : null}
      {PublishPackDialog ? <PublishPackDialog projectId={projectId} chapterId={chapterId} open={packOpen} onClose={() => setPackOpen(false)} /> : null}
      {ProductScriptDialog ? (
        <ProductScriptDialog
          projectId={projectId}
          chapterId={chapterId}
          open={scriptOpen}
          onClose={() => setScriptOpen(false)}
          onGenerated={() => void reload()}
          confirmReplace={confirmReplaceShots}
        />
      ) : null}
      {features.stockFootage && type.hasStockFootage ? stock.dialogs : null}
      {VariantsDialog ? <VariantsDialog projectId={projectId} chapterId={chapterId} shots={shots} open={variantsOpen} onClose={() => setVariantsOpen(false)} /> : null}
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
