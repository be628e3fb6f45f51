// Records as the back end answers them (snake_case fields, as its to_json
// writes them). Argument records are generated into records.ts and written
// records into answers.ts; the types here are the answers no record gives
// (or that the page reads more narrowly). All are checked against captured
// answers in answers.test.ts.
import type {
  ApiProvider as ApiProviderRecord,
  ChapterArtifactSummary,
  Character,
  ChapterPreview,
  ComplianceLexiconSummary,
  ComplianceReasonCode,
  CoverShotOption,
  FactItem as FactItemRecord,
  ImportWarning,
  Timeline,
} from './answers';
import type { ProductDraft, StoryboardShotInput } from './records';
export type { ComplianceScope, RewriteSource } from './records';

export type {
  AdoptCandidateResult,
  AiSummary,
  BatchAddPointsResult,
  BatchImportResult,
  BgmFileOption,
  BibleImportResult,
  BookGenProgress,
  Chapter,
  ChapterArtifactSummary,
  ChapterCandidate,
  ChapterCandidatesResult,
  ChapterPreview,
  ChapterVersion,
  ChapterVersionMeta,
  Character,
  ComplianceCounts,
  ComplianceFinding,
  ComplianceIgnore,
  ComplianceIgnoreRef,
  ComplianceLexiconSummary,
  ComplianceMissing,
  ComplianceReasonCode,
  ComplianceReport,
  ConfigEntry,
  CoverResult,
  CoverShotOption,
  CustomLexiconSummary,
  ExtractPointsResult,
  FactAiHint,
  FactCheckReport,
  FactReviewResult,
  FfmpegStatus,
  FilmTask,
  FilmVariant,
  FreeProjectCreated,
  ImportWarning,
  JianyingDraftResult,
  LexiconImportResult,
  MaterialFillResult,
  MaterialLibraryItem,
  McpAuditEntry,
  McpTokenCreated,
  McpTokenInfo,
  MediaTask,
  PointDraft,
  Product,
  ProductDetail,
  ProductImportResult,
  ProductPoint,
  ProductScriptResult,
  Project,
  ProviderShareExport,
  PublishPackResult,
  RenameSyncResult,
  ReshootListResult,
  RewriteSuggestion,
  RoleCounts,
  ScriptTemplate,
  SharePreview,
  ShareProvider,
  ShotImagePreview,
  SkippedPointLine,
  TtsVoice,
  UsageBucket,
  UsageSummary,
  VariantExportItem,
  VariantExportResult,
  VariantFilmStatus,
  VariantProgress,
  Worldbuilding,
} from './answers';
export type TimelineEvent = Timeline;

export type Id = number;

export type ProviderKind = 'chat' | 'image' | 'video' | 'tts';

/** A character's card fields, as a draft or an edit gives them. */
export type CharacterSeed = Pick<
  Character,
  'name' | 'role' | 'one_liner' | 'appearance' | 'personality' | 'relations' | 'traits' | 'notes'
>;

/** A character card for a given name; the name is not part of it. */
export type CharacterDraft = Omit<CharacterSeed, 'name'>;

export interface WorldSeed {
  category: string;
  term: string;
  description: string;
}

export interface TimelineSeed {
  time_label: string;
  event: string;
}

export interface SettingDraftRecord {
  characters: CharacterSeed[];
  worldbuilding: WorldSeed[];
  timeline: TimelineSeed[];
}

export interface BlurbSuggestion {
  title: string;
  genre: string;
  summary: string;
}

export interface TopicSuggestion {
  title: string;
  genre: string;
  audience: string;
  logline: string;
  selling_point: string;
  cheat: string;
  edge: string;
  recommended: boolean;
  key_points: string[];
  hook: string;
  duration: string;
}

export interface ProductCsvPreview {
  encoding: string | null;
  headers: string[];
  products: ProductDraft[];
  warnings: Array<{ row: number; message: string }>;
  total_rows: number;
}

/** A stored provider; `extra` is a JSON object as text. */
export interface ApiProvider extends Omit<ApiProviderRecord, 'kind'> {
  kind: ProviderKind;
}

export interface FetchModelsOutcome {
  ok: boolean;
  models: string[];
  latencyMs: number;
  error: { code: string; proxy_hint?: boolean; suggested_url?: string | null } | null;
  message: string | null;
}

export interface PresetModel {
  value: string;
  label: string;
  contextWindow: number | null;
  maxOutput: number | null;
}

/** One entry of the provider preset catalogue. */
export interface ProviderPresetRecord {
  key: string;
  vendorId: string;
  kind: string;
  groupKey: string;
  groupLabel: string;
  labelKey: string;
  label: string;
  hintKey: string;
  hint: string;
  baseUrl: string | null;
  model: string | null;
  models: PresetModel[];
  protocol: string | null;
  matchHosts: string[];
  extraFields: unknown[];
  defaultExtra: unknown[];
  applyUrl: string | null;
  isLocal: boolean;
  verifiedAt: string | null;
  thinkingOff?: unknown;
}

export interface SystemInfo {
  os: string;
  arch: string;
  appVersion: string;
  data_dir: string;
}

export interface StoryboardShot {
  id: Id;
  [key: string]: unknown;
}

/** A shot as the AI split and the imports give it, before it is stored. */
export type ShotDraft = Omit<StoryboardShotInput, 'project_id' | 'chapter_id'>;

export type ComplianceSeverity = 'high' | 'medium' | 'hint';
export type ComplianceOrigin = 'statute_text' | 'statute_category' | 'custom';

export type FactCategory = 'percent' | 'quantity' | 'price' | 'multiple' | 'number' | 'brand' | 'claim';
export type FactStatus = 'unsupported' | 'no_product' | 'found';

/** One claim of the fact check as the page reads it: offsets count UTF-16 code
 * units of the checked text (the record's code point offsets are not read). */
export type FactItem = Omit<FactItemRecord, 'start' | 'end'>;

/** A boundary rule: texts around a term that keep it from counting as a hit. */
export interface ComplianceBoundaryInfo {
  id: string;
  term: string;
  next_any: string[];
  prev_any: string[];
  basis: string;
  note: string;
  except_next_any?: string[];
  covered_by_term?: string;
  prev_only_if_next_any?: string[];
  prev_only_except_next_any?: string[];
}

export interface ComplianceInfo {
  disclaimer: string;
  justification_notice: string;
  reason_codes: ComplianceReasonCode[];
  lexicon: ComplianceLexiconSummary;
  statute_source_url: string;
  guide_source_url: string;
  boundary_rules: ComplianceBoundaryInfo[];
  rule_count: number;
  guide_revision: string;
  guide_verified_on: string;
}

export interface CustomTerm {
  term: string;
  category: string;
  note: string;
  severity: string;
}

export interface CustomLexicon {
  version: number;
  source: string;
  imported_at: string;
  entries: CustomTerm[];
}

// ---- chapter films ----

export interface ValueLabel {
  value: string;
  label: string;
}

export interface FilmSubtitleOptions {
  content_type: string;
  /** The config key holding "on" / "off" for this content type. */
  burn_key: string;
  burn: boolean;
  burn_is_default: boolean;
  /** The config key of the style, shared by all works. */
  style_key: string;
  style: string;
  styles: ValueLabel[];
  font_ready: boolean;
  font_rewritten: boolean;
  font_error: string | null;
  /** "available", "unavailable" or "unknown". */
  filter_status: string;
}

export interface CoverOptions {
  default_title: string;
  title_candidates: string[];
  styles: ValueLabel[];
  default_style: string;
  /** "crop" or "blur". */
  fit_mode: string;
  shots: CoverShotOption[];
}

// ---- tagged arguments (their variants sit beside "kind") ----

export type MaterialScope =
  | { kind: 'all' }
  | { kind: 'general' }
  | { kind: 'product' | 'product_or_general'; product_id: Id };

// ---- events ----

export interface StreamEvent {
  kind: 'delta' | 'done' | 'error';
  text: string;
  /** The run's request id, when the page gave its call one. */
  requestId?: string;
}

/** A stream event as a handler may receive it: fields can be missing. */
export type StreamPayload = Partial<StreamEvent>;

export interface FfmpegProgress {
  phase: string;
  message: string;
}

export type VariantQueueState = 'idle' | 'queued' | 'running';

// ---- Storyboard, media, film and import answers ---------------------------

/** The storyboard import's preview (`parse_storyboard_import`). */
export interface StoryboardImportPreview {
  format: string;
  encoding: string | null;
  headers: string[];
  mapping: Array<{ header: string; field: string | null }>;
  shots: ShotDraft[];
  warnings: ImportWarning[];
  total_rows: number;
  skipped_empty_rows: number;
  truncated: boolean;
  sheets: string[];
  sheet: string | null;
  hidden_sheets: string[];
  table_kind: string | null;
}

/** One picture candidate of a shot. */
export interface ShotImageCandidate {
  id: Id;
  shot_id: Id;
  path: string;
  source: string;
  prompt_snapshot: string;
  seed: string | null;
  provider_id: Id | null;
  created_at: string;
}

/** One file of a batch import of pictures or recordings; absent keys are left out. */
export interface ImportFileResult {
  path: string;
  ok: boolean;
  error?: string;
  shot_id?: Id;
}

/** One probed sound file: duration and extension when ok, error when not. */
export interface AudioProbeResult {
  path: string;
  ok: boolean;
  duration_ms?: number;
  ext?: string;
  error?: string;
}

/** What a clip generation without overrides would use (`preview_shot_video`). */
export interface ShotVideoPreview {
  prompt: string;
  duration: number;
  has_first_frame: boolean;
  supports_last_frame: boolean;
  next_shot_id: Id | null;
  next_shot_has_image: boolean;
}

/** A chapter's clip or dubbing run: the shots it left as they were. */
export interface ChapterBatchResult {
  skipped_shot_ids: Id[];
}

export interface NovelMetaAnswer {
  title: string;
  genre: string;
  summary: string;
  cover: string;
  characters: CharacterSeed[];
  worldbuilding: WorldSeed[];
  timeline: TimelineSeed[];
}

/** One file or folder of a batch import, before it is imported. */
export interface BatchImportUnit {
  source: string;
  suggested_title: string;
  meta: NovelMetaAnswer | null;
  chapters: ChapterPreview[];
  has_front_matter: boolean;
  warning: string;
}

/** A work that an import created, with what it took in. */
export interface ImportedWork {
  project_id: Id;
  title: string;
  chapters: number;
  characters: number;
  worldbuilding: number;
  timeline: number;
}

/** `import_project_package`; warnings left out when there are none. */
export interface PackageImportResult extends ImportedWork {
  shots: number;
  media: number;
  warnings?: string[];
}

/** A chapter-wide job that runs on in the back end (`list_running_jobs`). */
export interface RunningJob {
  key: string;
  kind: string;
  chapterId: number;
  variantId: number | null;
  startedAt: string;
  progress: Record<string, unknown> | null;
  doneCount: number;
}

// ---- Product scripts and the material library ------------------------------

/** A product script built for a chapter and not saved (`preview_product_script`). */
export interface ProductScriptPreview {
  template: string;
  shots: ShotDraft[];
  narration_draft: string;
  point_count: number;
  existing: ChapterArtifactSummary;
}

/** The answer of `mcp_endpoint_info`: the local endpoint the assistants' bridge calls. */
export interface McpEndpointInfo {
  running: boolean;
  url: string | null;
  port: number | null;
}

/** The answer of `resolve_sidecar_info`: the bridge program beside this one. */
export interface SidecarInfo {
  found: boolean;
  path: string | null;
  kind: string;
  exists: boolean;
  flavor: string;
  entryName: string;
}

/** One configuration file of an assistant that can take the entry. */
export interface InstanceTarget {
  configPath: string;
  isGlobal: boolean;
  /** 0 for the global file. */
  instanceNumber: number;
  integrated: boolean;
  /** Whether the token in the file's entry still opens the endpoint; null without one. */
  tokenLive?: boolean | null;
}

/** One assistant in the answer of `mcp_client_status`. */
export interface ClientStatus {
  client: string;
  label: string;
  connected: boolean;
  /** The global file. */
  configPath: string;
  multiInstance: boolean;
  targets: InstanceTarget[];
}

/** The answer of `setup_mcp_for_client`; `tokenId` is empty when no token was made (a project file). */
export interface SetupResult {
  configPath: string;
  tokenId: string;
  tokenName: string;
  replacedCount: number;
}

/** The answer of `remove_mcp_from_client`. */
export interface RemoveResult {
  configPath: string;
  removed: boolean;
}

