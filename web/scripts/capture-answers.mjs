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
];

const home = mkdtempSync(join(tmpdir(), 'scrivane-answers-'));
try {
  const answers = {};
  for (const [cmd, given] of script) {
    const args = typeof given === 'function' ? given(answers) : given;
    let out;
    try {
      out = execFileSync(tool, [cmd, JSON.stringify(args)], { encoding: 'utf8', env: { ...process.env, HOME: home, XDG_DATA_HOME: home } });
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
