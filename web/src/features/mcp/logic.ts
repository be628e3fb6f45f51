// The MCP page's decisions: the assistants it offers, the labels of their
// files, and what the set-up and removal dialogs send.
import type { SetupInput } from '../../api/records';
import type { ClientStatus, InstanceTarget, SidecarInfo } from '../../api/types';
import { withFields } from '../../lib/fields';

export interface ClientEntry {
  key: string;
  label: string;
  /** Shown in the row while the assistant is not connected. */
  hint: string;
}

export const CLIENTS: readonly ClientEntry[] = [
  { key: 'claude_code', label: 'Claude Code', hint: '全局 ~/.claude.json 或项目级 .mcp.json' },
  { key: 'codex', label: 'Codex', hint: '~/.codex/config.toml（TOML 配置）' },
  { key: 'claude_desktop', label: 'Claude Desktop', hint: 'Claude 桌面版配置' },
  { key: 'cursor', label: 'Cursor', hint: '~/.cursor/mcp.json' },
];

/** The only assistant that reads a per-project file. */
export const PROJECT_CLIENT = 'claude_code';

const KIND_LABELS: Record<string, string> = {
  dev: '开发模式 (target/debug)',
  release: '本地构建 (target/release)',
  installed: '已安装版本',
  other: '自定义路径',
  missing: '二进制未找到',
};

export const kindLabel = (kind: string): string => KIND_LABELS[kind] ?? KIND_LABELS.other;

/** How the bridge is built in a checkout, for the texts shown while it is missing. */
export const BRIDGE_BUILD_COMMAND = 'scripts/build.sh build';

export const DEFAULT_ENTRY_NAME = 'scrivane';

export const AUDIT_LIMIT = 50;

/**
 * A failed call of the audit list in words: what the kind means and, as the
 * tag's tooltip, what to do; a kind not known here reads "失败".
 */
export function auditFailure(kind: string | null | undefined): { label: string; hint: string } {
  switch (kind) {
    case 'denied':
      return { label: '已拒绝', hint: '该令牌无权调用此工具（只读令牌不能写入，或作品不在它的授权范围内）；可在上方令牌列表换一个令牌' };
    case 'notfound':
      return { label: '未找到', hint: '调用的作品、章节或其他对象不存在，可能已被删除' };
    default:
      return { label: '失败', hint: '工具执行出错，详细原因见日志' };
  }
}

export function entryNotation(client: string, entryName: string): string {
  return client === 'codex' ? `[mcp_servers.${entryName}]` : `mcpServers.${entryName}`;
}

export function targetLabel(t: InstanceTarget): string {
  const base = t.isGlobal ? '全局（所有项目可用）' : `云栈实例 #${t.instanceNumber}`;
  if (!t.integrated) return base;
  return t.tokenLive === false ? `${base} · 已接入（令牌已失效，请重新接入）` : `${base} · 已接入`;
}

export const bridgeReady = (sidecar: SidecarInfo | null): boolean => sidecar?.exists === true;

export const integratedTargets = (s: ClientStatus | undefined): InstanceTarget[] =>
  s ? s.targets.filter((t) => t.integrated) : [];

/** What the set-up and removal dialogs get: the client (null: closed) and what the page knows of it. */
export interface ClientDialogProps {
  client: ClientEntry | null;
  status: ClientStatus | undefined;
  sidecar: SidecarInfo | null;
  onClose: () => void;
  onDone: () => void;
}

export interface ClientRow {
  connected: boolean;
  /** " · {n} 处" after the connected mark; empty with one file. */
  count: string;
  /** "· 云栈 {n} 个实例"; empty unless extra instances were found. */
  instances: string;
  /** The second line, also its tooltip. */
  detail: string;
}

export function clientRow(entry: ClientEntry, s: ClientStatus | undefined): ClientRow {
  const on = integratedTargets(s);
  const connected = s?.connected === true;
  let detail = entry.hint;
  if (connected) detail = on.length === 1 ? on[0].configPath : `已接入 ${on.length} 处：${on.map(targetLabel).join('、')}`;
  return {
    connected,
    count: connected && on.length > 1 ? ` · ${on.length} 处` : '',
    instances: s && s.multiInstance && s.targets.length > 1 ? `· 云栈 ${s.targets.length - 1} 个实例` : '',
    detail,
  };
}

// ---- set-up dialog ----

/** The target a fresh set-up dialog selects: the global file, else the first. */
export function initialTarget(targets: readonly InstanceTarget[]): string | null {
  return (targets.find((t) => t.isGlobal) ?? targets[0])?.configPath ?? null;
}

export type Scope = 'user' | 'project';

export interface SetupForm {
  client: string;
  label: string;
  scope: Scope;
  projectPath: string;
  tokenName: string;
  targets: readonly InstanceTarget[];
  /** configPath of the chosen target. */
  target: string | null;
  /** The global file from the status, when loaded. */
  globalPath: string | null;
}

const isProject = (f: SetupForm) => f.client === PROJECT_CLIENT && f.scope === 'project';

/** The project's file: the folder without trailing separators, then "/.mcp.json"; null while empty. */
export function projectFile(folder: string): string | null {
  const trimmed = folder.trim();
  if (trimmed === '') return null;
  return `${trimmed.replace(/[\\/]+$/, '')}/.mcp.json`;
}

/** What the "将写入：" box shows. */
export function setupWritePath(f: SetupForm): string {
  if (isProject(f)) return projectFile(f.projectPath) ?? '（填写项目目录后显示）';
  return f.targets.find((t) => t.configPath === f.target)?.configPath ?? f.globalPath ?? '—';
}

/** The target selector is offered for the user's own files when instances were found. */
export const showsTargetChoice = (f: SetupForm): boolean => !isProject(f) && f.targets.length > 1;

export type SetupRequest = { warning: string } | { input: SetupInput; project: boolean };

export function setupRequest(f: SetupForm): SetupRequest {
  const project = isProject(f);
  const folder = f.projectPath.trim();
  if (project && folder === '') return { warning: '请填写写作项目目录' };
  const chosen = project ? undefined : f.targets.find((t) => t.configPath === f.target);
  const instance = chosen && !chosen.isGlobal ? chosen : undefined;
  let tokenName = f.tokenName.trim();
  if (tokenName === '' && instance) tokenName = `${f.label} #${instance.instanceNumber}`;
  const input: SetupInput = { client: f.client };
  if (tokenName !== '') input.tokenName = tokenName;
  if (project) {
    input.scope = 'project';
    input.projectPath = folder;
  } else {
    input.scope = 'user';
    // The global file is the back end's default.
    if (instance) input.configPath = instance.configPath;
  }
  return { input, project };
}

// ---- removal dialog ----

export const ALL = '__all__';
export const OTHER_PROJECT = '__project__';

export interface RemovalOption {
  value: string;
  label: string;
}

export function removalOptions(client: string, integrated: readonly InstanceTarget[]): RemovalOption[] {
  const out: RemovalOption[] = [];
  if (integrated.length > 1) out.push({ value: ALL, label: `全部已接入目标（${integrated.length} 处）` });
  for (const t of integrated) out.push({ value: t.configPath, label: targetLabel(t) });
  if (client === PROJECT_CLIENT) out.push({ value: OTHER_PROJECT, label: '其它写作项目（手动填目录）' });
  return out;
}

export function initialRemoval(client: string, integrated: readonly InstanceTarget[]): string | null {
  if (integrated.length > 1) return ALL;
  if (integrated.length === 1) return integrated[0].configPath;
  return client === PROJECT_CLIENT ? OTHER_PROJECT : null;
}

/**
 * The files to remove the entry from, one call each; null is the back end's
 * global file.
 */
export function removalPaths(
  choice: string | null,
  integrated: readonly InstanceTarget[],
  folder: string,
): { warning: string } | { paths: Array<string | null> } {
  if (choice === ALL) return { paths: integrated.map((t) => t.configPath) };
  if (choice === OTHER_PROJECT) {
    const file = projectFile(folder);
    return file ? { paths: [file] } : { warning: '请填写写作项目目录' };
  }
  return { paths: [choice] };
}

export function removalMessage(label: string, removed: number): string {
  return removed > 0 ? `已取消接入 ${label}（${removed} 处），重启后生效` : `${label} 当前未接入`;
}

/** What the set-up dialog holds while it is open: the choices of its form and the write in progress. */
export type SetupChoices = Pick<SetupForm, 'scope' | 'projectPath' | 'tokenName' | 'target'> & { targets: InstanceTarget[]; busy: boolean };

type SetupAction = { type: 'reset' } | { type: 'found'; targets: InstanceTarget[] };

export const initialSetup: SetupChoices = { scope: 'user', projectPath: '', tokenName: '', targets: [], target: null, busy: false };

export const setupReducer = withFields(function setupReducer(s: SetupChoices, a: SetupAction): SetupChoices {
  switch (a.type) {
    case 'reset':
      // Another client's dialog starts afresh; a write in progress stays shown.
      return { ...initialSetup, busy: s.busy };
    case 'found':
      return { ...s, targets: a.targets, target: initialTarget(a.targets) };
  }
});
