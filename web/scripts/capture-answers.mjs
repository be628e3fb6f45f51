#!/usr/bin/env node
// Captures sample answers of the back end's record-returning commands into
// src/api/fixtures/answers.json, through the command tool on a fresh data
// folder. answers.test.ts checks the page's result types against them.
//
//   node scripts/capture-answers.mjs path/to/scrivane-invoke
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const tool = process.argv[2];
if (!tool) {
  console.error('usage: node scripts/capture-answers.mjs path/to/scrivane-invoke');
  process.exit(2);
}

// [command, arguments or a function of the answers so far]; the answer of
// each is kept under the command's name.
const script = [
  ['create_project', { input: { title: '星河长明', genre: '玄幻', summary: '少年寻找灯塔', word_goal: 100000 } }],
  ['update_project', { id: 1, input: { title: '星河长明', genre: '玄幻', summary: '少年寻找灯塔', status: '连载中' } }],
  ['get_project', { id: 1 }],
  ['list_projects', {}],
  ['create_free_project', { title: '咖啡店开业' }],
  ['delete_project', { id: 2 }],
  ['list_deleted_projects', {}],
  ['create_chapter', { input: { project_id: 1, title: '第1章', volume: '第一卷', content: '林夜醒来。', outline: '醒来' } }],
  ['save_chapter_content', { id: 2, content: '林夜醒来，看见星河。' }],
  ['get_chapter', { id: 2 }],
  ['list_chapters', { projectId: 1 }],
  ['create_chapters_from_outline', { projectId: 1, outline: '## 第二卷\n### 第2章 启程\n出发' }],
  ['snapshot_chapter', { chapterId: 2, source: 'manual' }],
  ['list_chapter_versions', { chapterId: 2 }],
  ['get_chapter_version', { versionId: 1 }],
  ['adopt_chapter_candidate', { projectId: 1, chapterId: 2, content: '新的正文' }],
  ['create_character', { input: { project_id: 1, name: '林夜', role: '主角', traits: ['沉稳'] } }],
  ['list_characters', { projectId: 1 }],
  ['create_worldbuilding', { input: { project_id: 1, category: '地点', term: '灯塔', description: '星海尽头' } }],
  ['list_worldbuilding', { projectId: 1 }],
  ['create_timeline', { input: { project_id: 1, time_label: '第一年', event: '启程', related_chapter_id: 2 } }],
  ['list_timeline', { projectId: 1 }],
  ['sync_character_rename', { projectId: 1, oldName: '林夜', newName: '林晚' }],
  ['create_bible_from_draft', { projectId: 1, draft: { characters: [{ name: '苏白' }], worldbuilding: [], timeline: [] } }],
  ['create_provider', { input: { name: '本地', endpoint: 'http://127.0.0.1:9/v1', model: 'm', kind: 'chat', api_key: 'sk-test' } }],
  ['list_providers', {}],
  ['get_provider', (a) => ({ id: a.create_provider })],
  ['export_provider_config', (a) => ({ id: a.create_provider, passphrase: null })],
  ['export_provider_tessel', (a) => ({ id: a.create_provider })],
  ['fetch_provider_models', { id: null, endpoint: 'http://127.0.0.1:9/v1', apiKey: 'k', kind: 'chat' }],
  ['set_usage_price', (a) => ({ providerId: a.create_provider, price: '0.002' })],
  ['get_usage_price', (a) => ({ providerId: a.create_provider })],
  ['get_usage_summary', { query: null }],
  ['get_all_config', {}],
  ['get_system_info', {}],
  ['list_provider_presets', {}],
  ['save_storyboard_from_draft', { projectId: 1, chapterId: 2, shots: [{ scene: '灯塔下', action: '林夜抬头', dialogue: '到了。' }], replace: true }],
  ['chapter_artifact_summary', { chapterId: 2 }],
  ['preview_shot_image', (a) => ({ shotId: a.save_storyboard_from_draft[0].id })],
  ['parse_storyboard_import', { request: { text: '| 动作 | 对白 |\n|-|-|\n| 抬头 | 到了。 |\n|  |  |' } }],
  ['import_chapter_images', { chapterId: 2, srcPaths: ['/nonexistent/a.png'] }],
  ['probe_audio_files', { paths: ['/nonexistent/a.mp3'] }],
  ['import_split_preview', () => ({ path: novelFile(), rule: 'default', custom: null })],
  ['batch_import_preview', () => ({ paths: [novelFile()], mode: 'file', rule: 'default', custom: null })],
  ['batch_import', () => ({ req: { mode: 'file', items: [{ source: novelFile(), title: '灯塔' }, { source: join(home, 'none.txt') }] } })],
  ['export_project_package', () => ({ projectId: 1, dest: join(home, 'work.zip'), includeMedia: false })],
  ['import_project_package', () => ({ src: join(home, 'work.zip') })],
  ['mcp_endpoint_info', {}],
  ['resolve_sidecar_info', {}],
  ['setup_mcp_for_client', { input: { client: 'cursor', tokenName: 'Cursor' } }],
  ['discover_mcp_targets', { client: 'cursor' }],
  ['mcp_client_status', {}],
  ['remove_mcp_from_client', { client: 'cursor', configPath: null }],
  ['create_mcp_token', { name: '只读', readOnly: true, projectIds: [1] }],
  ['list_mcp_tokens', {}],
  ['list_mcp_audit', { limit: null }],
];

// A novel file with front matter, for the import commands.
function novelFile() {
  const path = join(home, '灯塔.txt');
  writeFileSync(path, '---\ntitle: 灯塔\ncharacters:\n  - name: 林夜\n---\n第1章 启程\n林夜出发。\n第2章 灯塔\n他看见了灯塔。\n');
  return path;
}

const home = mkdtempSync(join(tmpdir(), 'scrivane-answers-'));
try {
  const answers = {};
  for (const [cmd, given] of script) {
    const args = typeof given === 'function' ? given(answers) : given;
    let out;
    try {
      out = execFileSync(tool, [cmd, JSON.stringify(args)], { encoding: 'utf8', env: { ...process.env, HOME: home, XDG_DATA_HOME: home, XDG_CONFIG_HOME: join(home, '.config') } });
    } catch (e) {
      throw new Error(`${cmd}: ${e.stdout || e.message}`, { cause: e });
    }
    const reply = JSON.parse(out.split('\n').filter((l) => l.startsWith('{"ok"')).pop());
    // The preset catalogue is long; two entries show its shape.
    answers[cmd] = cmd === 'list_provider_presets' ? reply.data.slice(0, 2) : reply.data;
  }
  const file = join(dirname(fileURLToPath(import.meta.url)), '..', 'src', 'api', 'fixtures', 'answers.json');
  writeFileSync(file, JSON.stringify(answers, null, 2) + '\n');
  console.log(`${Object.keys(answers).length} answers in ${file}`);
} finally {
  rmSync(home, { recursive: true, force: true });
}
