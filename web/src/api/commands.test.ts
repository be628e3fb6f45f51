import { afterEach, describe, expect, it } from 'vitest';
import {
  aiApi,
  complianceApi,
  configApi,
  materialApi,
  mcpApi,
  mediaApi,
  newRequestId,
  productApi,
  projectApi,
  providerApi,
  storyboardApi,
  usageApi,
} from './commands';
import { setTransport } from './invoke';
import { fakeTransport } from '../test/fakeTransport';

afterEach(() => setTransport(null));

describe('argument shapes', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ['search left out when blank', () => projectApi.listProjects('  '), 'list_projects', {}],
    ['search trimmed', () => projectApi.listProjects(' 剑 '), 'list_projects', { search: '剑' }],
    ['free work with a blank title', () => projectApi.createFreeProject('   '), 'create_free_project', { title: null }],
    ['free work with a title', () => projectApi.createFreeProject(' 咖啡 '), 'create_free_project', { title: '咖啡' }],
    ['cover prompt left out', () => projectApi.generateProjectCover(3), 'generate_project_cover', { projectId: 3 }],
    ['config value', () => configApi.setConfig('onboarded', 'true'), 'set_config', { key: 'onboarded', value: 'true' }],
    ['product binding cleared', () => productApi.setProjectProduct(3), 'set_project_product', { projectId: 3, productId: null }],
    ['product list without search', () => productApi.listProducts(), 'list_products', { search: null }],
    ['empty passphrase', () => providerApi.exportProviderConfig(1, ''), 'export_provider_config', { id: 1, passphrase: null }],
    ['token for every work', () => mcpApi.createMcpToken('n', true), 'create_mcp_token', { name: 'n', readOnly: true, projectIds: null }],
    ['audit without limit', () => mcpApi.listMcpAudit(), 'list_mcp_audit', { limit: null }],
    ['client without config path', () => mcpApi.removeMcpFromClient('cursor'), 'remove_mcp_from_client', { client: 'cursor', configPath: null }],
    ['usage for everything', () => usageApi.getUsageSummary(), 'get_usage_summary', { query: null }],
    ['material without product', () => materialApi.materialAdd('/a.mp4'), 'material_add', { srcPath: '/a.mp4', productId: null }],
    ['material list without scope', () => materialApi.materialList(null), 'material_list', { search: null, scope: null }],
    ['ref image without override', () => storyboardApi.generateCharacterRefImage(5), 'generate_character_ref_image', { characterId: 5, promptOverride: null }],
    ['script with all points', () => productApi.previewProductScript(1, 2, 't'), 'preview_product_script', { projectId: 1, chapterId: 2, template: 't', pointIds: null }],
    ['video without last frame', () => mediaApi.generateShotVideo(4, undefined, 5), 'generate_shot_video', { shotId: 4, durationOverride: 5, lastFrameShotId: null }],
    ['whole book defaults', () => aiApi.generateAllChapters(8), 'generate_all_chapters', { projectId: 8, skipFailed: false, autoRevise: true }],
    ['film defaults', () => mediaApi.generateChapterFilm(1, 2), 'generate_chapter_film', { projectId: 1, chapterId: 2, transition: 'fade', transitionSecs: 0.3 }],
    ['voice preview style', () => mediaApi.previewTtsVoice('v1'), 'preview_tts_voice', { voice: 'v1', voiceStyle: '' }],
    ['compliance without ignored', () => complianceApi.checkCompliance({ kind: 'text', text: '最' }), 'check_compliance', { scope: { kind: 'text', text: '最' }, includeIgnored: false }],
    ['plain chapter videos', () => mediaApi.generateChapterVideos(2), 'generate_chapter_videos', { chapterId: 2, linkNext: false }],
    ['detailed chapter videos', () => mediaApi.generateChapterVideosDetailed(2, true), 'generate_chapter_videos', { chapterId: 2, linkNext: true, overwrite: false }],
    ['plain chapter audios', () => mediaApi.generateChapterAudios(2), 'generate_chapter_audios', { chapterId: 2, allowUnconfigured: false }],
    ['detailed chapter images', () => storyboardApi.generateChapterImagesDetailed(2, true), 'generate_chapter_images', { chapterId: 2, overwrite: true }],
    ['request id beside the request', () => aiApi.aiReviewFacts({ scope: { kind: 'chapter', chapter_id: 1 } }, 'r-1'), 'ai_review_facts', { request: { scope: { kind: 'chapter', chapter_id: 1 } }, requestId: 'r-1' }],
  ])('%s', async (_, call, cmd, args) => {
    const fake = fakeTransport({ [cmd]: () => ({ shots: [] }) });
    setTransport(fake.transport);
    await call();
    expect(fake.calls).toEqual([{ cmd, args }]);
  });

  it('the plain image operation yields the shots only', async () => {
    const fake = fakeTransport({ generate_chapter_images: () => ({ shots: [{ id: 1 }], skipped_count: 0 }) });
    setTransport(fake.transport);
    await expect(storyboardApi.generateChapterImages(2)).resolves.toEqual([{ id: 1 }]);
    expect(fake.calls[0].args).toEqual({ chapterId: 2 });
  });

  it('rejections come through unchanged', async () => {
    setTransport(fakeTransport({}).transport);
    await expect(projectApi.getProject(1)).rejects.toBe('Command get_project not found');
  });
});

it('request ids are fresh UUIDs', () => {
  const a = newRequestId();
  expect(a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  expect(newRequestId()).not.toBe(a);
});
