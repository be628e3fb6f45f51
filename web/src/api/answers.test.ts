// The answer types of the wrappers against answers the back end really gave
// (fixtures/answers.json, captured by scripts/capture-answers.mjs). The checks
// are types: `npm run typecheck` fails when an answer has a field the type
// lacks, lacks a field the type requires, or carries a value of another type.
import { describe, expect, it } from 'vitest';
import answers from './fixtures/answers.json';
import type {
  bibleApi,
  chapterApi,
  configApi,
  ioApi,
  mcpApi,
  mediaApi,
  projectApi,
  providerApi,
  storyboardApi,
  systemApi,
  usageApi,
} from './commands';

type Answer<F extends (...args: never[]) => Promise<unknown>> = Awaited<ReturnType<F>>;
type Fixture = typeof answers;

type RequiredKeys<T> = { [K in keyof T]-?: object extends Pick<T, K> ? never : K }[keyof T];

// JSON fixtures widen literals, so a union of texts is checked as a text.
type Widen<T> = T extends string ? string : T extends number ? number : T extends boolean ? boolean : T;

/** never when the answer fits the type, else texts that name each misfit. */
type Misfit<T, A, At extends string = 'answer'> = unknown extends T
  ? never
  : [A] extends [readonly (infer E)[]]
  ? [E] extends [never]
    ? never
    : [NonNullable<T>] extends [readonly (infer U)[]]
      ? Misfit<U, E, `${At}[]`>
      : `${At}: a list where the type has none`
  : [A] extends [object]
    ? [NonNullable<T>] extends [object]
      ?
          | { [K in Exclude<keyof A, keyof NonNullable<T>> & string]: `${At}.${K}: not in the type` }[Exclude<keyof A, keyof NonNullable<T>> & string]
          | { [K in Exclude<RequiredKeys<NonNullable<T>>, keyof A> & string]: `${At}.${K}: required but not answered` }[Exclude<RequiredKeys<NonNullable<T>>, keyof A> & string]
          | { [K in keyof A & keyof NonNullable<T> & string]: Misfit<NonNullable<T>[K], A[K], `${At}.${K}`> }[keyof A & keyof NonNullable<T> & string]
      : `${At}: an object where the type has none`
    : [A] extends [Widen<T>]
      ? never
      : `${At}: not of the type`;

/** Compiles only when the answer fits. */
function fits<T extends never>(): T[] {
  return [];
}

// One line per captured command; the wrapper names the type that is checked.
fits<Misfit<Answer<typeof projectApi.getProject>, Fixture['get_project']>>();
fits<Misfit<Answer<typeof projectApi.listProjects>, Fixture['list_projects']>>();
fits<Misfit<Answer<typeof projectApi.listDeletedProjects>, Fixture['list_deleted_projects']>>();
fits<Misfit<Answer<typeof projectApi.createProject>, Fixture['create_project']>>();
fits<Misfit<Answer<typeof projectApi.updateProject>, Fixture['update_project']>>();
fits<Misfit<Answer<typeof projectApi.deleteProject>, Fixture['delete_project']>>();
fits<Misfit<Answer<typeof projectApi.createFreeProject>, Fixture['create_free_project']>>();
fits<Misfit<Answer<typeof chapterApi.createChapter>, Fixture['create_chapter']>>();
fits<Misfit<Answer<typeof chapterApi.saveChapterContent>, Fixture['save_chapter_content']>>();
fits<Misfit<Answer<typeof chapterApi.getChapter>, Fixture['get_chapter']>>();
fits<Misfit<Answer<typeof chapterApi.listChapters>, Fixture['list_chapters']>>();
fits<Misfit<Answer<typeof chapterApi.createChaptersFromOutline>, Fixture['create_chapters_from_outline']>>();
fits<Misfit<Answer<typeof chapterApi.snapshotChapter>, Fixture['snapshot_chapter']>>();
fits<Misfit<Answer<typeof chapterApi.listChapterVersions>, Fixture['list_chapter_versions']>>();
fits<Misfit<Answer<typeof chapterApi.getChapterVersion>, Fixture['get_chapter_version']>>();
fits<Misfit<Answer<typeof chapterApi.adoptChapterCandidate>, Fixture['adopt_chapter_candidate']>>();
fits<Misfit<Answer<typeof bibleApi.createCharacter>, Fixture['create_character']>>();
fits<Misfit<Answer<typeof bibleApi.listCharacters>, Fixture['list_characters']>>();
fits<Misfit<Answer<typeof bibleApi.createWorldbuilding>, Fixture['create_worldbuilding']>>();
fits<Misfit<Answer<typeof bibleApi.listWorldbuilding>, Fixture['list_worldbuilding']>>();
fits<Misfit<Answer<typeof bibleApi.createTimeline>, Fixture['create_timeline']>>();
fits<Misfit<Answer<typeof bibleApi.listTimeline>, Fixture['list_timeline']>>();
fits<Misfit<Answer<typeof bibleApi.syncCharacterRename>, Fixture['sync_character_rename']>>();
fits<Misfit<Answer<typeof bibleApi.createBibleFromDraft>, Fixture['create_bible_from_draft']>>();
fits<Misfit<Answer<typeof providerApi.createProvider>, Fixture['create_provider']>>();
fits<Misfit<Answer<typeof providerApi.listProviders>, Fixture['list_providers']>>();
fits<Misfit<Answer<typeof providerApi.getProvider>, Fixture['get_provider']>>();
fits<Misfit<Answer<typeof providerApi.exportProviderConfig>, Fixture['export_provider_config']>>();
fits<Misfit<Answer<typeof providerApi.exportProviderTessel>, Fixture['export_provider_tessel']>>();
fits<Misfit<Answer<typeof providerApi.fetchProviderModels>, Fixture['fetch_provider_models']>>();
fits<Misfit<Answer<typeof providerApi.listProviderPresets>, Fixture['list_provider_presets']>>();
fits<Misfit<Answer<typeof usageApi.setUsagePrice>, Fixture['set_usage_price']>>();
fits<Misfit<Answer<typeof usageApi.getUsagePrice>, Fixture['get_usage_price']>>();
fits<Misfit<Answer<typeof usageApi.getUsageSummary>, Fixture['get_usage_summary']>>();
fits<Misfit<Answer<typeof configApi.getAllConfig>, Fixture['get_all_config']>>();
fits<Misfit<Answer<typeof systemApi.getSystemInfo>, Fixture['get_system_info']>>();
fits<Misfit<Answer<typeof storyboardApi.chapterArtifactSummary>, Fixture['chapter_artifact_summary']>>();
fits<Misfit<Answer<typeof storyboardApi.previewShotImage>, Fixture['preview_shot_image']>>();
fits<Misfit<Answer<typeof storyboardApi.parseStoryboardImport>, Fixture['parse_storyboard_import']>>();
fits<Misfit<Answer<typeof storyboardApi.importChapterImages>, Fixture['import_chapter_images']>>();
fits<Misfit<Answer<typeof mediaApi.probeAudioFiles>, Fixture['probe_audio_files']>>();
fits<Misfit<Answer<typeof ioApi.importSplitPreview>, Fixture['import_split_preview']>>();
fits<Misfit<Answer<typeof ioApi.batchImportPreview>, Fixture['batch_import_preview']>>();
fits<Misfit<Answer<typeof ioApi.batchImport>, Fixture['batch_import']>>();
fits<Misfit<Answer<typeof ioApi.exportProjectPackage>, Fixture['export_project_package']>>();
fits<Misfit<Answer<typeof ioApi.importProjectPackage>, Fixture['import_project_package']>>();
fits<Misfit<Answer<typeof mcpApi.mcpEndpointInfo>, Fixture['mcp_endpoint_info']>>();
fits<Misfit<Answer<typeof mcpApi.resolveSidecarInfo>, Fixture['resolve_sidecar_info']>>();
fits<Misfit<Answer<typeof mcpApi.setupMcpForClient>, Fixture['setup_mcp_for_client']>>();
fits<Misfit<Answer<typeof mcpApi.discoverMcpTargets>, Fixture['discover_mcp_targets']>>();
fits<Misfit<Answer<typeof mcpApi.mcpClientStatus>, Fixture['mcp_client_status']>>();
fits<Misfit<Answer<typeof mcpApi.removeMcpFromClient>, Fixture['remove_mcp_from_client']>>();
fits<Misfit<Answer<typeof mcpApi.createMcpToken>, Fixture['create_mcp_token']>>();
fits<Misfit<Answer<typeof mcpApi.listMcpTokens>, Fixture['list_mcp_tokens']>>();
fits<Misfit<Answer<typeof mcpApi.listMcpAudit>, Fixture['list_mcp_audit']>>();

describe('captured answers', () => {
  it('name only commands that the page sends', async () => {
    const { readFileSync } = await import('node:fs');
    const source = readFileSync(new URL('./commands.ts', import.meta.url), 'utf8');
    const sent = new Set([...source.matchAll(/invoke(?:<[^(]*>)?\('([a-z0-9_]+)'/g)].map((m) => m[1]));
    expect(Object.keys(answers).filter((c) => !sent.has(c))).toEqual([]);
  });
});
