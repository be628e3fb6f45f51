import { describe, expect, it } from 'vitest';
import type { ClientStatus, InstanceTarget } from '../../api/types';
import {
  ALL,
  CLIENTS,
  auditFailure,
  OTHER_PROJECT,
  clientRow,
  entryNotation,
  initialRemoval,
  initialTarget,
  removalMessage,
  removalOptions,
  removalPaths,
  setupRequest,
  setupWritePath,
  showsTargetChoice,
  targetLabel,
  type SetupForm,
} from './logic';

const target = (n: number, integrated = false): InstanceTarget => ({
  configPath: n === 0 ? '/home/w/.claude.json' : `/home/w/.claude-instance-${n}/.claude.json`,
  isGlobal: n === 0,
  instanceNumber: n,
  integrated,
});

const status = (client: string, targets: InstanceTarget[], multi = true): ClientStatus => ({
  client,
  label: CLIENTS.find((c) => c.key === client)!.label,
  connected: targets.some((t) => t.integrated),
  configPath: targets[0].configPath,
  multiInstance: multi,
  targets,
});

const form = (over: Partial<SetupForm> = {}): SetupForm => ({
  client: 'claude_code',
  label: 'Claude Code',
  scope: 'user',
  projectPath: '',
  tokenName: '',
  targets: [target(0), target(3)],
  target: '/home/w/.claude.json',
  globalPath: '/home/w/.claude.json',
  ...over,
});

describe('labels', () => {
  it.each([
    ['denied', '已拒绝'],
    ['notfound', '未找到'],
    ['error', '失败'],
    [null, '失败'],
    ['something new', '失败'],
  ])('a failed audit row of kind %s reads %s', (kind, label) => {
    expect(auditFailure(kind).label).toBe(label);
    expect(auditFailure(kind).hint).not.toBe('');
  });

  it('names the entry and the targets as the assistants know them', () => {
    expect(entryNotation('codex', 'scrivane')).toBe('[mcp_servers.scrivane]');
    expect(entryNotation('cursor', 'scrivane')).toBe('mcpServers.scrivane');
    expect([target(0), target(3), target(0, true), target(2, true)].map(targetLabel)).toEqual([
      '全局（所有项目可用）',
      '云栈实例 #3',
      '全局（所有项目可用） · 已接入',
      '云栈实例 #2 · 已接入',
    ]);
    expect(targetLabel({ ...target(4, true), tokenLive: false })).toBe('云栈实例 #4 · 已接入（令牌已失效，请重新接入）');
  });

  it.each([
    ['not loaded', 'cursor', undefined, { connected: false, count: '', instances: '', detail: '~/.cursor/mcp.json' }],
    ['not connected, one instance', 'codex', status('codex', [target(0), target(2)]), { connected: false, count: '', instances: '· 云栈 1 个实例', detail: '~/.codex/config.toml（TOML 配置）' }],
    ['connected once', 'claude_code', status('claude_code', [target(0, true)]), { connected: true, count: '', instances: '', detail: '/home/w/.claude.json' }],
    [
      'connected twice',
      'claude_code',
      status('claude_code', [target(0, true), target(2), target(10, true)]),
      { connected: true, count: ' · 2 处', instances: '· 云栈 2 个实例', detail: '已接入 2 处：全局（所有项目可用） · 已接入、云栈实例 #10 · 已接入' },
    ],
  ])('a client row %s', (_, key, s, want) => {
    expect(clientRow(CLIENTS.find((c) => c.key === key)!, s)).toEqual(want);
  });
});

describe('set-up dialog', () => {
  it('preselects the global file, else the first, else none', () => {
    expect(initialTarget([target(2), target(0)])).toBe('/home/w/.claude.json');
    expect(initialTarget([target(2)])).toBe(target(2).configPath);
    expect(initialTarget([])).toBeNull();
  });

  it.each([
    ['global file', form(), '/home/w/.claude.json'],
    ['an instance', form({ target: target(3).configPath }), target(3).configPath],
    ['no target found', form({ targets: [], target: null }), '/home/w/.claude.json'],
    ['nothing loaded', form({ targets: [], target: null, globalPath: null }), '—'],
    ['an empty project folder', form({ scope: 'project', projectPath: '  ' }), '（填写项目目录后显示）'],
    ['a project folder with trailing separators', form({ scope: 'project', projectPath: ' D:\\小说\\星海\\/ ' }), 'D:\\小说\\星海/.mcp.json'],
  ])('writes to %s', (_, f, want) => {
    expect(setupWritePath(f)).toBe(want);
  });

  it.each([
    ['the global file: no name, no path', form(), { client: 'claude_code', scope: 'user' }],
    [
      'instance 3 with an empty name',
      form({ target: target(3).configPath, tokenName: '   ' }),
      { client: 'claude_code', tokenName: 'Claude Code #3', scope: 'user', configPath: target(3).configPath },
    ],
    [
      'instance 3 with a name',
      form({ target: target(3).configPath, tokenName: ' 我的 ' }),
      { client: 'claude_code', tokenName: '我的', scope: 'user', configPath: target(3).configPath },
    ],
    [
      'a project folder',
      form({ scope: 'project', projectPath: ' /w/星海 ', target: target(3).configPath }),
      { client: 'claude_code', scope: 'project', projectPath: '/w/星海' },
    ],
  ])('sends for %s', (_, f, want) => {
    expect(setupRequest(f)).toEqual({ input: want, project: f.scope === 'project' });
  });

  it('asks for the project folder before anything is sent', () => {
    expect(setupRequest(form({ scope: 'project', projectPath: ' ' }))).toEqual({ warning: '请填写写作项目目录' });
  });

  it('offers the instances only for the user scope and more than one file', () => {
    expect(showsTargetChoice(form())).toBe(true);
    expect(showsTargetChoice(form({ scope: 'project' }))).toBe(false);
    expect(showsTargetChoice(form({ targets: [target(0)] }))).toBe(false);
  });
});

describe('removal dialog', () => {
  const codexTwo = [
    { ...target(0, true), configPath: '/home/w/.codex/config.toml' },
    { ...target(2, true), configPath: '/home/w/.codex-instance-2/config.toml' },
  ];

  it('with two entries offers and preselects all of them, and removes from both', () => {
    expect(removalOptions('codex', codexTwo).map((o) => o.label)).toEqual([
      '全部已接入目标（2 处）',
      '全局（所有项目可用） · 已接入',
      '云栈实例 #2 · 已接入',
    ]);
    expect(initialRemoval('codex', codexTwo)).toBe(ALL);
    expect(removalPaths(ALL, codexTwo, '')).toEqual({ paths: codexTwo.map((t) => t.configPath) });
    expect(removalMessage('Codex', 2)).toBe('已取消接入 Codex（2 处），重启后生效');
  });

  it.each([
    ['one entry', 'cursor', [target(0, true)], target(0).configPath, 1],
    ['Claude Code without entries', 'claude_code', [], OTHER_PROJECT, 1],
    ['another client without entries', 'cursor', [], null, 0],
  ])('preselects for %s', (_, client, integrated, want, options) => {
    expect(initialRemoval(client, integrated)).toBe(want);
    expect(removalOptions(client, integrated)).toHaveLength(options);
  });

  it('reads the project folder, and sends no path without a choice', () => {
    expect(removalPaths(OTHER_PROJECT, [], ' ')).toEqual({ warning: '请填写写作项目目录' });
    expect(removalPaths(OTHER_PROJECT, [], '/w/星海/')).toEqual({ paths: ['/w/星海/.mcp.json'] });
    expect(removalPaths(null, [], '')).toEqual({ paths: [null] });
    expect(removalMessage('Cursor', 0)).toBe('Cursor 当前未接入');
  });
});
