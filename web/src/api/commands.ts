// One operation per back-end command, grouped by area. Top-level argument
// names are camelCase; records passed whole keep the back end's snake_case
// and take their shapes from the generated records.ts. Optional arguments the
// back end reads as "nothing" are sent as null; every other absent optional
// value is left out. Answers of commands the back end does not have yet stay
// `unknown` until the change that builds them gives them a type.
import { invoke } from './invoke';
import type { InvokeOptions } from './transport';
import { DEFAULT_TRANSITION, DEFAULT_TRANSITION_SECS } from './vocabulary';
import type {
  ApiProviderInput,
  BatchImportRequest,
  BlurbRequest,
  ChapterCandidatesRequest,
  ChapterGenRequest,
  ChapterInput,
  CharacterGenRequest,
  CharacterInput,
  CharacterPromptRequest,
  ComplianceIgnoreInput,
  CoverRequest,
  ExportOptions,
  ExtractPointsRequest,
  ExtractRequest,
  FactReviewRequest,
  FilmVariantInput,
  GenerateRequest,
  ImportParseRequest,
  LexiconImportRequest,
  MaterialInput,
  OutlineRequest,
  Product,
  ProductCsvRequest,
  ProductDraft,
  ProductInput,
  ProductPointInput,
  ProjectInput,
  ReviewItem,
  ConflictItem,
  ReviewRequest,
  ReviseRequest,
  RewriteSuggestRequest,
  SettingGenRequest,
  SetupInput,
  StoryboardGenRequest,
  StoryboardShotInput,
  TimelineGenRequest,
  TimelineInput,
  TopicRequest,
  UsageQuery,
  VariantExportRequest,
  VoiceDraftRequest,
  WorldGenRequest,
  WorldbuildingInput,
  ReshootEntry,
} from './records';
import type {
  AdoptCandidateResult,
  ClientStatus,
  InstanceTarget,
  McpAuditEntry,
  McpEndpointInfo,
  McpTokenCreated,
  McpTokenInfo,
  RemoveResult,
  SetupResult,
  SidecarInfo,
  ApiProvider,
  AudioProbeResult,
  BatchImportResult,
  BatchImportUnit,
  BibleImportResult,
  BlurbSuggestion,
  Chapter,
  ChapterArtifactSummary,
  ChapterBatchResult,
  ChapterCandidatesResult,
  ChapterPreview,
  ChapterVersion,
  ChapterVersionMeta,
  Character,
  CharacterDraft,
  ComplianceIgnore,
  ComplianceInfo,
  ComplianceReport,
  CustomLexicon,
  CustomLexiconSummary,
  LexiconImportResult,
  ComplianceScope,
  FactCheckReport,
  FactReviewResult,
  RewriteSuggestion,
  ConfigEntry,
  BgmFileOption,
  CoverOptions,
  CoverResult,
  PublishPackResult,
  ExtractPointsResult,
  BatchAddPointsResult,
  ProductCsvPreview,
  ProductDetail,
  ProductImportResult,
  FetchModelsOutcome,
  FfmpegStatus,
  FilmSubtitleOptions,
  FilmTask,
  FilmVariant,
  FreeProjectCreated,
  Id,
  ImportFileResult,
  JianyingDraftResult,
  MaterialFillResult,
  MaterialLibraryItem,
  MaterialScope,
  ProductScriptPreview,
  ProductScriptResult,
  ReshootListResult,
  ScriptTemplate,
  MediaTask,
  PackageImportResult,
  Project,
  ProviderKind,
  ProviderPresetRecord,
  ProviderShareExport,
  RenameSyncResult,
  SettingDraftRecord,
  SharePreview,
  ShotDraft,
  ShotImageCandidate,
  ShotImagePreview,
  ShotVideoPreview,
  StoryboardImportPreview,
  StoryboardShot,
  SystemInfo,
  TimelineEvent,
  TopicSuggestion,
  TtsVoice,
  UsageSummary,
  VariantExportResult,
  RunningJob,
  VariantFilmStatus,
  Worldbuilding,
} from './types';

const orNull = <T>(v: T | undefined | null): T | null => (v === undefined ? null : v);

/** A setting draft as `create_bible_from_draft` takes it: every field may be left out. */
export interface SettingDraftInput {
  characters?: Array<Partial<SettingDraftRecord['characters'][number]>>;
  worldbuilding?: Array<Partial<SettingDraftRecord['worldbuilding'][number]>>;
  timeline?: Array<Partial<SettingDraftRecord['timeline'][number]>>;
}

type WorldSeedAnswer = SettingDraftRecord['worldbuilding'][number];
type TimelineSeedAnswer = SettingDraftRecord['timeline'][number];

export const systemApi = {
  getSystemInfo: () => invoke<SystemInfo>('get_system_info'),
  greet: (name: string) => invoke<string>('greet', { name }),
};

export const configApi = {
  getAllConfig: () => invoke<ConfigEntry[]>('get_all_config'),
  getConfig: (key: string) => invoke<string | null>('get_config', { key }),
  setConfig: (key: string, value: string) => invoke<null>('set_config', { key, value }),
  deleteConfig: (key: string) => invoke<null>('delete_config', { key }),
};

export const projectApi = {
  listProjects: (search?: string) => {
    const s = search?.trim();
    return invoke<Project[]>('list_projects', s ? { search: s } : {});
  },
  getProject: (id: Id) => invoke<Project>('get_project', { id }),
  createProject: (input: ProjectInput) => invoke<Id>('create_project', { input }),
  createFreeProject: (title?: string | null) => {
    const t = title?.trim();
    return invoke<FreeProjectCreated>('create_free_project', { title: t ? t : null });
  },
  updateProject: (id: Id, input: ProjectInput) => invoke<null>('update_project', { id, input }),
  deleteProject: (id: Id) => invoke<null>('delete_project', { id }),
  listDeletedProjects: () => invoke<Project[]>('list_deleted_projects'),
  restoreProject: (id: Id) => invoke<null>('restore_project', { id }),
  hardDeleteProject: (id: Id) => invoke<null>('hard_delete_project', { id }),
  importProjectCover: (projectId: Id, srcPath: string) => invoke<null>('import_project_cover', { projectId, srcPath }),
  generateProjectCover: (projectId: Id, prompt?: string, requestId?: string) =>
    invoke<string>('generate_project_cover', { projectId, prompt, requestId }),
  readProjectCover: (projectId: Id) => invoke<string>('read_project_cover', { projectId }),
  clearProjectCover: (projectId: Id) => invoke<null>('clear_project_cover', { projectId }),
  importProjectBgm: (projectId: Id, srcPath: string) => invoke<null>('import_project_bgm', { projectId, srcPath }),
  clearProjectBgm: (projectId: Id) => invoke<null>('clear_project_bgm', { projectId }),
  setProjectBgmVolume: (projectId: Id, volume: number) => invoke<null>('set_project_bgm_volume', { projectId, volume }),
};

export const chapterApi = {
  /** `onFirst` gets the first chapters of a long list while the rest is still arriving; `limit` cuts the list after that many. */
  listChapters: (projectId: Id, onFirst?: (first: Chapter[]) => void, limit?: number) =>
    invoke<Chapter[]>('list_chapters', { projectId, limit }, onFirst ? { onFirst: (items) => onFirst(items as Chapter[]) } : undefined),
  getChapter: (id: Id) => invoke<Chapter>('get_chapter', { id }),
  createChapter: (input: ChapterInput) => invoke<Id>('create_chapter', { input }),
  updateChapter: (id: Id, input: ChapterInput, options?: InvokeOptions) => invoke<null>('update_chapter', { id, input }, options),
  saveChapterContent: (id: Id, content: string) => invoke<number>('save_chapter_content', { id, content }),
  deleteChapter: (id: Id) => invoke<null>('delete_chapter', { id }),
  createChaptersFromOutline: (projectId: Id, outline: string) =>
    invoke<number>('create_chapters_from_outline', { projectId, outline }),
  snapshotChapter: (chapterId: Id, source: string) => invoke<Id>('snapshot_chapter', { chapterId, source }),
  listChapterVersions: (chapterId: Id) => invoke<ChapterVersionMeta[]>('list_chapter_versions', { chapterId }),
  getChapterVersion: (versionId: Id) => invoke<ChapterVersion>('get_chapter_version', { versionId }),
  restoreChapterVersion: (versionId: Id) => invoke<null>('restore_chapter_version', { versionId }),
  deleteChapterVersion: (versionId: Id) => invoke<null>('delete_chapter_version', { versionId }),
  adoptChapterCandidate: (projectId: Id, chapterId: Id, content: string) =>
    invoke<AdoptCandidateResult>('adopt_chapter_candidate', { projectId, chapterId, content }),
  aiSummarizeChapter: (chapterId: Id, providerId?: Id, requestId?: string) =>
    invoke<string>('ai_summarize_chapter', { chapterId, providerId, requestId }),
};

export const providerApi = {
  listProviderPresets: () => invoke<ProviderPresetRecord[]>('list_provider_presets'),
  listProviders: () => invoke<ApiProvider[]>('list_providers'),
  getProvider: (id: Id) => invoke<ApiProvider>('get_provider', { id }),
  createProvider: (input: ApiProviderInput) => invoke<Id>('create_provider', { input }),
  updateProvider: (id: Id, input: ApiProviderInput) => invoke<null>('update_provider', { id, input }),
  setProviderKey: (id: Id, key: string) => invoke<null>('set_provider_key', { id, key }),
  revealProviderKey: (id: Id) => invoke<string | null>('reveal_provider_key', { id }),
  setDefaultProvider: (id: Id) => invoke<null>('set_default_provider', { id }),
  setActiveProvider: (id: Id) => invoke<null>('set_active_provider', { id }),
  deleteProvider: (id: Id) => invoke<null>('delete_provider', { id }),
  fetchProviderModels: (id: Id | null, endpoint: string, apiKey: string, kind: ProviderKind, protocol?: string) =>
    invoke<FetchModelsOutcome>('fetch_provider_models', { id, endpoint, apiKey, kind, protocol }),
  testProviderConnection: (id: Id, requestId?: string) => invoke<null>('test_provider_connection', { id, requestId }),
  testProviderConfig: (endpoint: string, model: string, apiKey: string, kind: ProviderKind, requestId?: string) =>
    invoke<null>('test_provider_config', { endpoint, model, apiKey, kind, requestId }),
  /** The share string; the API key is inside only when a passphrase was given. */
  exportProviderConfig: (id: Id, passphrase?: string | null) =>
    invoke<ProviderShareExport>('export_provider_config', { id, passphrase: passphrase ? passphrase : null }),
  importProviderConfig: (share: string, passphrase?: string | null) =>
    invoke<ApiProvider>('import_provider_config', { share, passphrase: passphrase ? passphrase : null }),
  previewProviderShare: (share: string) => invoke<SharePreview>('preview_provider_share', { share }),
  testProviderShare: (share: string, endpoint: string, model: string, protocol?: string, requestId?: string) =>
    invoke<null>('test_provider_share', { share, endpoint, model, protocol, requestId }),
  importProviderShare: (share: string, name: string, endpoint: string, model: string, protocol?: string) =>
    invoke<ApiProvider>('import_provider_share', { share, name, endpoint, model, protocol }),
  exportProviderTessel: (id: Id) => invoke<string>('export_provider_tessel', { id }),
  importProviderBundle: (share: string) => invoke<ApiProvider[]>('import_provider_bundle', { share }),
};

export const aiApi = {
  aiGenerate: (request: GenerateRequest, requestId?: string) => invoke<string>('ai_generate', { request, requestId }),
  aiGenerateChapter: (request: ChapterGenRequest, requestId?: string) =>
    invoke<string>('ai_generate_chapter', { request, requestId }),
  generateAllChapters: (projectId: Id, skipFailed = false, autoRevise = true) =>
    invoke<null>('generate_all_chapters', { projectId, skipFailed, autoRevise }),
  cancelGenerateAllChapters: () => invoke<null>('cancel_generate_all_chapters'),
  aiReviseChapter: (request: ReviseRequest, requestId?: string) =>
    invoke<string>('ai_revise_chapter', { request, requestId }),
  summarizeAllChapters: (projectId: Id) => invoke<null>('summarize_all_chapters', { projectId }),
  cancelSummarizeAllChapters: () => invoke<null>('cancel_summarize_all_chapters'),
  aiGenerateOutline: (request: OutlineRequest, requestId?: string) =>
    invoke<string>('ai_generate_outline', { request, requestId }),
  aiSuggestTopics: (request: TopicRequest, requestId?: string) =>
    invoke<TopicSuggestion[]>('ai_suggest_topics', { request, requestId }),
  aiGenerateCharacter: (request: CharacterGenRequest, requestId?: string) =>
    invoke<CharacterDraft>('ai_generate_character', { request, requestId }),
  aiSuggestSettings: (request: SettingGenRequest, requestId?: string) =>
    invoke<SettingDraftRecord>('ai_suggest_settings', { request, requestId }),
  aiGenerateWorldbuilding: (request: WorldGenRequest, requestId?: string) =>
    invoke<WorldSeedAnswer>('ai_generate_worldbuilding', { request, requestId }),
  aiGenerateTimelineEvent: (request: TimelineGenRequest, requestId?: string) =>
    invoke<TimelineSeedAnswer>('ai_generate_timeline_event', { request, requestId }),
  aiReviewChapter: (request: ReviewRequest, requestId?: string) =>
    invoke<Required<ReviewItem>[]>('ai_review_chapter', { request, requestId }),
  aiCheckConsistency: (request: ReviewRequest, requestId?: string) =>
    invoke<Required<ConflictItem>[]>('ai_check_consistency', { request, requestId }),
  aiExtractSettings: (request: ExtractRequest, requestId?: string) =>
    invoke<SettingDraftRecord>('ai_extract_settings', { request, requestId }),
  aiSuggestBlurb: (request: BlurbRequest, requestId?: string) =>
    invoke<BlurbSuggestion>('ai_suggest_blurb', { request, requestId }),
  aiGenerateStoryboard: (request: StoryboardGenRequest, requestId?: string) =>
    invoke<ShotDraft[]>('ai_generate_storyboard', { request, requestId }),
  aiGenerateCharacterPrompt: (request: CharacterPromptRequest, requestId?: string) =>
    invoke<string>('ai_generate_character_prompt', { request, requestId }),
  listTtsVoices: () => invoke<TtsVoice[]>('list_tts_voices'),
  recommendCharacterVoice: (characterId: Id, requestId?: string) =>
    invoke<string>('recommend_character_voice', { characterId, requestId }),
  aiRecommendVoiceForDraft: (request: VoiceDraftRequest, requestId?: string) =>
    invoke<string>('ai_recommend_voice_for_draft', { request, requestId }),
  aiExtractProductPoints: (request: ExtractPointsRequest, requestId?: string) =>
    invoke<ExtractPointsResult>('ai_extract_product_points', { request, requestId }),
  aiReviewFacts: (request: FactReviewRequest, requestId?: string) =>
    invoke<FactReviewResult>('ai_review_facts', { request, requestId }),
  cancelAiRequest: (requestId: string) => invoke<null>('cancel_ai_request', { requestId }),
  aiGenerateChapterCandidates: (request: ChapterCandidatesRequest, requestId?: string) =>
    invoke<ChapterCandidatesResult>('ai_generate_chapter_candidates', { request, requestId }),
  cancelChapterCandidates: () => invoke<null>('cancel_chapter_candidates'),
  aiSuggestComplianceRewrite: (request: RewriteSuggestRequest, requestId?: string) =>
    invoke<RewriteSuggestion>('ai_suggest_compliance_rewrite', { request, requestId }),
};

export const bibleApi = {
  listCharacters: (projectId: Id) => invoke<Character[]>('list_characters', { projectId }),
  createCharacter: (input: CharacterInput) => invoke<Id>('create_character', { input }),
  updateCharacter: (id: Id, input: CharacterInput) => invoke<null>('update_character', { id, input }),
  syncCharacterRename: (projectId: Id, oldName: string, newName: string) =>
    invoke<RenameSyncResult>('sync_character_rename', { projectId, oldName, newName }),
  deleteCharacter: (id: Id) => invoke<null>('delete_character', { id }),
  listWorldbuilding: (projectId: Id) => invoke<Worldbuilding[]>('list_worldbuilding', { projectId }),
  createWorldbuilding: (input: WorldbuildingInput) => invoke<Id>('create_worldbuilding', { input }),
  updateWorldbuilding: (id: Id, input: WorldbuildingInput) => invoke<null>('update_worldbuilding', { id, input }),
  deleteWorldbuilding: (id: Id) => invoke<null>('delete_worldbuilding', { id }),
  listTimeline: (projectId: Id) => invoke<TimelineEvent[]>('list_timeline', { projectId }),
  createTimeline: (input: TimelineInput) => invoke<Id>('create_timeline', { input }),
  updateTimeline: (id: Id, input: TimelineInput) => invoke<null>('update_timeline', { id, input }),
  deleteTimeline: (id: Id) => invoke<null>('delete_timeline', { id }),
  createBibleFromDraft: (projectId: Id, draft: SettingDraftInput) =>
    invoke<BibleImportResult>('create_bible_from_draft', { projectId, draft }),
};

export const storyboardApi = {
  listStoryboardShots: (chapterId: Id) => invoke<StoryboardShot[]>('list_storyboard_shots', { chapterId }),
  saveStoryboardFromDraft: (projectId: Id, chapterId: Id, shots: ShotDraft[], replace: boolean, source?: string) =>
    invoke<StoryboardShot[]>('save_storyboard_from_draft', { projectId, chapterId, shots, replace, source }),
  parseStoryboardImport: (request: ImportParseRequest) => invoke<StoryboardImportPreview>('parse_storyboard_import', { request }),
  chapterArtifactSummary: (chapterId: Id) => invoke<ChapterArtifactSummary>('chapter_artifact_summary', { chapterId }),
  createStoryboardShot: (input: StoryboardShotInput) => invoke<Id>('create_storyboard_shot', { input }),
  updateStoryboardShot: (id: Id, input: StoryboardShotInput) => invoke<null>('update_storyboard_shot', { id, input }),
  deleteStoryboardShot: (id: Id) => invoke<null>('delete_storyboard_shot', { id }),
  clearChapterStoryboard: (chapterId: Id) => invoke<null>('clear_chapter_storyboard', { chapterId }),
  reorderStoryboardShots: (chapterId: Id, ids: Id[]) => invoke<null>('reorder_storyboard_shots', { chapterId, ids }),
  setProjectArtStyle: (projectId: Id, artStyle: string) => invoke<null>('set_project_art_style', { projectId, artStyle }),
  projectHasImages: (projectId: Id) => invoke<boolean>('project_has_images', { projectId }),
  setProjectStylePrompt: (projectId: Id, stylePrompt: string) =>
    invoke<null>('set_project_style_prompt', { projectId, stylePrompt }),
  setProjectStyleSample: (projectId: Id, styleSample: string) =>
    invoke<null>('set_project_style_sample', { projectId, styleSample }),
  setCharacterImagePrompt: (characterId: Id, imagePrompt: string) =>
    invoke<null>('set_character_image_prompt', { characterId, imagePrompt }),
  setCharacterVoice: (characterId: Id, voiceId: string) => invoke<null>('set_character_voice', { characterId, voiceId }),
  setCharacterVoiceStyle: (characterId: Id, voiceStyle: string) =>
    invoke<null>('set_character_voice_style', { characterId, voiceStyle }),
  importCharacterRefImage: (characterId: Id, srcPath: string) =>
    invoke<null>('import_character_ref_image', { characterId, srcPath }),
  clearCharacterRefImage: (characterId: Id) => invoke<null>('clear_character_ref_image', { characterId }),
  previewCharacterRefPrompt: (characterId: Id, requestId?: string) =>
    invoke<string>('preview_character_ref_prompt', { characterId, requestId }),
  generateCharacterRefImage: (characterId: Id, promptOverride?: string | null, requestId?: string) =>
    invoke<string>('generate_character_ref_image', { characterId, promptOverride: orNull(promptOverride), requestId }),
  exportCharacterRefImage: (characterId: Id, destPath: string) =>
    invoke<null>('export_character_ref_image', { characterId, destPath }),
  readCharacterRefImage: (characterId: Id) => invoke<string>('read_character_ref_image', { characterId }),
  previewShotImage: (shotId: Id) => invoke<ShotImagePreview>('preview_shot_image', { shotId }),
  generateShotImage: (
    shotId: Id,
    promptOverride?: string,
    extraRefShotIds?: Id[],
    extraRefImagePaths?: string[],
    setCurrent?: boolean,
  ) =>
    invoke<StoryboardShot>('generate_shot_image', {
      shotId,
      promptOverride,
      extraRefShotIds,
      extraRefImagePaths,
      setCurrent,
    }),
  readImageFileAsDataUrl: (path: string) => invoke<string>('read_image_file_as_data_url', { path }),
  /** Sends only the chapter and yields the updated shots. */
  generateChapterImages: async (chapterId: Id) =>
    (await invoke<{ shots: StoryboardShot[] }>('generate_chapter_images', { chapterId })).shots,
  generateChapterImagesDetailed: (chapterId: Id, overwrite: boolean) =>
    invoke<{ shots: StoryboardShot[]; skipped_shot_ids: Id[]; skipped_count: number }>('generate_chapter_images', {
      chapterId,
      overwrite,
    }),
  importShotImage: (shotId: Id, srcPath: string) => invoke<StoryboardShot>('import_shot_image', { shotId, srcPath }),
  importChapterImages: (chapterId: Id, srcPaths: string[]) =>
    invoke<ImportFileResult[]>('import_chapter_images', { chapterId, srcPaths }),
  listShotImages: (shotId: Id) => invoke<ShotImageCandidate[]>('list_shot_images', { shotId }),
  setCurrentShotImage: (shotId: Id, imageId: Id) =>
    invoke<StoryboardShot>('set_current_shot_image', { shotId, imageId }),
  deleteShotImage: (imageId: Id) => invoke<StoryboardShot>('delete_shot_image', { imageId }),
  readShotImageThumb: (imageId: Id, maxEdge: number) => invoke<string>('read_shot_image_thumb', { imageId, maxEdge }),
  cancelShotImage: (shotId: Id) => invoke<null>('cancel_shot_image', { shotId }),
  cancelChapterImages: (chapterId: Id) => invoke<null>('cancel_chapter_images', { chapterId }),
  readStoryboardImage: (shotId: Id) => invoke<string>('read_storyboard_image', { shotId }),
  reconcileChapterImages: (chapterId: Id) => invoke<number>('reconcile_chapter_images', { chapterId }),
  exportStoryboard: (chapterId: Id, format: string, dest: string) =>
    invoke<null>('export_storyboard', { chapterId, format, dest }),
  exportStoryboardComic: (chapterId: Id, dest: string) => invoke<null>('export_storyboard_comic', { chapterId, dest }),
};

export const mediaApi = {
  generateShotVideo: (shotId: Id, promptOverride: string | undefined, durationOverride: number | undefined, lastFrameShotId?: Id | null) =>
    invoke<MediaTask>('generate_shot_video', { shotId, promptOverride, durationOverride, lastFrameShotId: orNull(lastFrameShotId) }),
  generateShotVideoLong: (shotId: Id, targetSecs: number) => invoke<MediaTask>('generate_shot_video_long', { shotId, targetSecs }),
  generateShotStillVideo: (shotId: Id, duration: number) => invoke<MediaTask>('generate_shot_still_video', { shotId, duration }),
  previewShotVideo: (shotId: Id) => invoke<ShotVideoPreview>('preview_shot_video', { shotId }),
  importShotVideo: (shotId: Id, srcPath: string) => invoke<MediaTask>('import_shot_video', { shotId, srcPath }),
  importChapterVideos: (chapterId: Id, srcPaths: string[]) => invoke<number>('import_chapter_videos', { chapterId, srcPaths }),
  exportMediaFile: (relPath: string, dest: string) => invoke<null>('export_media_file', { relPath, dest }),
  /** Yields nothing; sends `linkNext` (false unless given). */
  generateChapterVideos: async (chapterId: Id, linkNext = false): Promise<void> => {
    await invoke('generate_chapter_videos', { chapterId, linkNext });
  },
  generateChapterVideosDetailed: (chapterId: Id, linkNext = false, overwrite = false) =>
    invoke<ChapterBatchResult>('generate_chapter_videos', { chapterId, linkNext, overwrite }),
  cancelShotVideo: (shotId: Id) => invoke<null>('cancel_shot_video', { shotId }),
  cancelChapterVideos: (chapterId: Id) => invoke<null>('cancel_chapter_videos', { chapterId }),
  /** With `allowUnconfigured` false a shot whose named speakers have no voice is refused (VOICE_NOT_CONFIGURED). */
  generateShotAudio: (shotId: Id, allowUnconfigured?: boolean, requestId?: string) =>
    invoke<MediaTask>('generate_shot_audio', allowUnconfigured === undefined ? { shotId, requestId } : { shotId, allowUnconfigured, requestId }),
  /** Yields nothing; sends `allowUnconfigured` (false unless given). */
  generateChapterAudios: async (chapterId: Id, allowUnconfigured = false): Promise<void> => {
    await invoke('generate_chapter_audios', { chapterId, allowUnconfigured });
  },
  generateChapterAudiosDetailed: (chapterId: Id, allowUnconfigured = false, overwrite = false) =>
    invoke<ChapterBatchResult>('generate_chapter_audios', { chapterId, allowUnconfigured, overwrite }),
  cancelChapterAudios: (chapterId: Id) => invoke<null>('cancel_chapter_audios', { chapterId }),
  importShotAudio: (shotId: Id, srcPath: string) => invoke<MediaTask>('import_shot_audio', { shotId, srcPath }),
  importChapterAudios: (chapterId: Id, srcPaths: string[]) => invoke<ImportFileResult[]>('import_chapter_audios', { chapterId, srcPaths }),
  probeAudioFiles: (paths: string[]) => invoke<AudioProbeResult[]>('probe_audio_files', { paths }),
  listMediaTasksForShot: (shotId: Id, kind: string) => invoke<MediaTask[]>('list_media_tasks_for_shot', { shotId, kind }),
  listChapterMediaTasks: (chapterId: Id) => invoke<MediaTask[]>('list_chapter_media_tasks', { chapterId }),
  listRunningJobs: () => invoke<RunningJob[]>('list_running_jobs'),
  previewTtsVoice: (voice: string, voiceStyle = '', requestId?: string) =>
    invoke<string>('preview_tts_voice', { voice, voiceStyle, requestId }),
  ffmpegStatus: () => invoke<FfmpegStatus>('ffmpeg_status'),
  /** Downloads ffmpeg when none is found ("ffmpeg://download-progress"); answers the path of the one to use. */
  ensureFfmpeg: () => invoke<string>('ensure_ffmpeg'),
  generateChapterFilm: (projectId: Id, chapterId: Id, transition: string = DEFAULT_TRANSITION, transitionSecs: number = DEFAULT_TRANSITION_SECS) =>
    invoke<FilmTask>('generate_chapter_film', { projectId, chapterId, transition, transitionSecs }),
  getFilmSubtitleOptions: (projectId: Id) => invoke<FilmSubtitleOptions>('get_film_subtitle_options', { projectId }),
  listFilmTasks: (chapterId: Id) => invoke<FilmTask[]>('list_film_tasks', { chapterId }),
  exportChapterFilm: (chapterId: Id, dest: string) => invoke<null>('export_chapter_film', { chapterId, dest }),
  getFilmCoverOptions: (projectId: Id, chapterId: Id) => invoke<CoverOptions>('get_film_cover_options', { projectId, chapterId }),
  generateFilmCover: (req: CoverRequest) => invoke<CoverResult>('generate_film_cover', { req }),
  exportFilmCover: (projectId: Id, relPath: string, dest: string) =>
    invoke<null>('export_film_cover', { projectId, relPath, dest }),
  exportPublishPack: (projectId: Id, chapterId: Id, destDir: string) =>
    invoke<PublishPackResult>('export_publish_pack', { projectId, chapterId, destDir }),
  exportChapterJianyingDraft: (chapterId: Id, draftName?: string) =>
    invoke<JianyingDraftResult>('export_chapter_jianying_draft', { chapterId, draftName }),
};

export const variantApi = {
  listFilmVariants: (chapterId: Id) => invoke<FilmVariant[]>('list_film_variants', { chapterId }),
  createFilmVariant: (input: FilmVariantInput) => invoke<FilmVariant>('create_film_variant', { input }),
  updateFilmVariant: (id: Id, input: FilmVariantInput) => invoke<FilmVariant>('update_film_variant', { id, input }),
  deleteFilmVariant: (id: Id) => invoke<null>('delete_film_variant', { id }),
  /** Answers when the render ended; `notice` tells of a shortened transition and the like. */
  generateVariantFilm: (variantId: Id) => invoke<FilmTask>('generate_variant_film', { variantId }),
  cancelVariantFilm: (variantId: Id) => invoke<boolean>('cancel_variant_film', { variantId }),
  listVariantFilms: (chapterId: Id) => invoke<VariantFilmStatus[]>('list_variant_films', { chapterId }),
  importVariantBgm: (projectId: Id, srcPath: string) => invoke<string>('import_variant_bgm', { projectId, srcPath }),
  listProjectBgmFiles: (projectId: Id) => invoke<BgmFileOption[]>('list_project_bgm_files', { projectId }),
  exportVariantFilms: (req: VariantExportRequest) => invoke<VariantExportResult>('export_variant_films', { req }),
};

export const ioApi = {
  importSplitPreview: (path: string, rule: string, custom?: string) =>
    invoke<ChapterPreview[]>('import_split_preview', { path, rule, custom }),
  /** Sent without a genre: the page has no field for it. */
  importNovel: (title: string, path: string, rule: string, custom?: string) =>
    invoke<Id>('import_novel', { title, path, rule, custom }),
  exportNovel: (projectId: Id, format: string, dest: string, options?: ExportOptions) =>
    invoke<null>('export_novel', { projectId, format, dest, options }),
  batchImportPreview: (paths: string[], mode: string, rule: string, custom?: string) =>
    invoke<BatchImportUnit[]>('batch_import_preview', { paths, mode, rule, custom }),
  batchImport: (req: BatchImportRequest) => invoke<BatchImportResult>('batch_import', { req }),
  exportProjectPackage: (projectId: Id, dest: string, includeMedia: boolean) =>
    invoke<null>('export_project_package', { projectId, dest, includeMedia }),
  importProjectPackage: (src: string) => invoke<PackageImportResult>('import_project_package', { src }),
};

export const mcpApi = {
  mcpEndpointInfo: () => invoke<McpEndpointInfo>('mcp_endpoint_info'),
  resolveSidecarInfo: () => invoke<SidecarInfo>('resolve_sidecar_info'),
  listMcpTokens: () => invoke<McpTokenInfo[]>('list_mcp_tokens'),
  createMcpToken: (name: string, readOnly: boolean, projectIds?: Id[] | null) =>
    invoke<McpTokenCreated>('create_mcp_token', { name, readOnly, projectIds: orNull(projectIds) }),
  revokeMcpToken: (id: string) => invoke<null>('revoke_mcp_token', { id }),
  deleteMcpToken: (id: string) => invoke<null>('delete_mcp_token', { id }),
  setupMcpForClient: (input: SetupInput) => invoke<SetupResult>('setup_mcp_for_client', { input }),
  discoverMcpTargets: (client: string) => invoke<InstanceTarget[]>('discover_mcp_targets', { client }),
  mcpClientStatus: () => invoke<ClientStatus[]>('mcp_client_status'),
  removeMcpFromClient: (client: string, configPath?: string | null) =>
    invoke<RemoveResult>('remove_mcp_from_client', { client, configPath: orNull(configPath) }),
  listMcpAudit: (limit?: number | null) => invoke<McpAuditEntry[]>('list_mcp_audit', { limit: orNull(limit) }),
};

export const materialApi = {
  materialAdd: (srcPath: string, productId?: Id | null) =>
    invoke<MaterialLibraryItem>('material_add', { srcPath, productId: orNull(productId) }),
  materialList: (search: string | null, scope?: MaterialScope | null) =>
    invoke<MaterialLibraryItem[]>('material_list', { search, scope: orNull(scope) }),
  /** True when a live row was changed. */
  materialUpdate: (id: Id, input: MaterialInput) => invoke<boolean>('material_update', { id, input }),
  /** True when a live row was removed. */
  materialDelete: (id: Id) => invoke<boolean>('material_delete', { id }),
  materialSetProduct: (id: Id, productId?: Id | null) =>
    invoke<null>('material_set_product', { id, productId: orNull(productId) }),
  materialFillChapter: (chapterId: Id) => invoke<MaterialFillResult>('material_fill_chapter', { chapterId }),
  exportReshootList: (projectId: Id, chapterId: Id, entries: ReshootEntry[], destDir: string) =>
    invoke<ReshootListResult>('export_reshoot_list', { projectId, chapterId, entries, destDir }),
};

export const productApi = {
  listProducts: (search?: string | null) => invoke<Product[]>('list_products', { search: search ? search : null }),
  getProduct: (id: Id) => invoke<ProductDetail>('get_product', { id }),
  createProduct: (input: ProductInput) => invoke<Id>('create_product', { input }),
  updateProduct: (id: Id, input: ProductInput) => invoke<null>('update_product', { id, input }),
  deleteProduct: (id: Id) => invoke<null>('delete_product', { id }),
  addProductPoint: (productId: Id, input: ProductPointInput) => invoke<Id>('add_product_point', { productId, input }),
  updateProductPoint: (id: Id, input: ProductPointInput) => invoke<null>('update_product_point', { id, input }),
  deleteProductPoint: (id: Id) => invoke<null>('delete_product_point', { id }),
  reorderProductPoints: (productId: Id, ids: Id[]) => invoke<null>('reorder_product_points', { productId, ids }),
  batchAddProductPoints: (productId: Id, text: string) => invoke<BatchAddPointsResult>('batch_add_product_points', { productId, text }),
  previewProductsCsv: (request: ProductCsvRequest) => invoke<ProductCsvPreview>('preview_products_csv', { request }),
  importProducts: (drafts: ProductDraft[]) => invoke<ProductImportResult>('import_products', { drafts }),
  setProjectProduct: (projectId: Id, productId?: Id | null) =>
    invoke<null>('set_project_product', { projectId, productId: orNull(productId) }),
  listScriptTemplates: () => invoke<ScriptTemplate[]>('list_script_templates'),
  previewProductScript: (projectId: Id, chapterId: Id, template: string, pointIds?: Id[] | null) =>
    invoke<ProductScriptPreview>('preview_product_script', { projectId, chapterId, template, pointIds: orNull(pointIds) }),
  generateProductScript: (projectId: Id, chapterId: Id, template: string, pointIds: Id[] | null | undefined, replace: boolean) =>
    invoke<ProductScriptResult>('generate_product_script', { projectId, chapterId, template, pointIds: orNull(pointIds), replace }),
};

export const complianceApi = {
  checkCompliance: (scope: ComplianceScope, includeIgnored = false) =>
    invoke<ComplianceReport>('check_compliance', { scope, includeIgnored }),
  getComplianceInfo: () => invoke<ComplianceInfo>('get_compliance_info'),
  listComplianceIgnores: (projectId: Id) => invoke<ComplianceIgnore[]>('list_compliance_ignores', { projectId }),
  /** Answers the id of the live ignore (an equal one added earlier keeps its id). */
  addComplianceIgnore: (input: ComplianceIgnoreInput) => invoke<Id>('add_compliance_ignore', { input }),
  removeComplianceIgnore: (id: Id) => invoke<null>('remove_compliance_ignore', { id }),
  importCustomLexicon: (request: LexiconImportRequest) =>
    invoke<LexiconImportResult>('import_custom_lexicon', { request }),
  getCustomLexiconSummary: () => invoke<CustomLexiconSummary>('get_custom_lexicon_summary'),
  getCustomLexicon: () => invoke<CustomLexicon | null>('get_custom_lexicon'),
  clearCustomLexicon: () => invoke<null>('clear_custom_lexicon'),
  checkFacts: (scope: ComplianceScope) => invoke<FactCheckReport>('check_facts', { scope }),
};

export const usageApi = {
  getUsageSummary: (query?: UsageQuery | null) => invoke<UsageSummary>('get_usage_summary', { query: orNull(query) }),
  getUsagePrice: (providerId: Id) => invoke<string | null>('get_usage_price', { providerId }),
  setUsagePrice: (providerId: Id, price: string | null) => invoke<null>('set_usage_price', { providerId, price }),
};

/** A fresh id for an AI request that `cancel_ai_request` can stop. */
export function newRequestId(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const b = new Uint8Array(16);
  c.getRandomValues(b);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/** Asks the back end to stop an AI request; its own failure does not matter. */
export function cancelAiRequest(requestId: string): void {
  aiApi.cancelAiRequest(requestId).catch(() => {});
}

/** An AI call under a fresh request id, with the stop that drops its transfer. */
export interface StoppableCall<T> {
  requestId: string;
  result: Promise<T>;
  stop(): void;
}

export function stoppable<T>(send: (requestId: string) => Promise<T>): StoppableCall<T> {
  const requestId = newRequestId();
  return { requestId, result: send(requestId), stop: () => cancelAiRequest(requestId) };
}
