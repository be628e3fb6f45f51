// The pure parts of the layout's updater: the state, the download's
// percentage and the badge's texts by phase.

export type UpdatePhase = 'idle' | 'checking' | 'available' | 'downloading' | 'ready' | 'installing';

export interface UpdateState {
  phase: UpdatePhase;
  newVersion: string | null;
  body: string;
  progress: number;
  error: string | null;
}

export const initialUpdateState: UpdateState = { phase: 'idle', newVersion: null, body: '', progress: 0, error: null };

/** Downloaded ÷ total × 100 rounded, while the total is known; otherwise the last value stays. */
export function downloadPercent(downloaded: number, total: number, last: number): number {
  if (total <= 0) return last;
  return Math.min(100, Math.max(0, Math.round((downloaded / total) * 100)));
}

export type BadgeLook =
  | { kind: 'ready'; label: string; tooltip: string }
  | { kind: 'installing'; label: string }
  | { kind: 'downloading'; label: string; tooltip: string }
  | { kind: 'available'; label: string; tooltip: string }
  | { kind: 'check'; tooltip: string; spinning: boolean };

/** What the badge shows for the state; `running` is the program's own version once known. */
export function badgeLook(s: UpdateState, running: string | null): BadgeLook {
  const v = s.newVersion;
  if (s.phase === 'ready' && v) return { kind: 'ready', label: `v${v} · 重启更新`, tooltip: `新版本 v${v} 已就绪，点击重启更新` };
  if (s.phase === 'installing') return { kind: 'installing', label: '安装中…' };
  if (s.phase === 'downloading' && v)
    return { kind: 'downloading', label: `v${v} ${s.progress}%`, tooltip: `正在后台下载 v${v}（${s.progress}%）` };
  if (s.phase === 'available' && v)
    return {
      kind: 'available',
      label: `v${v}`,
      tooltip: s.error ? `下载失败：${s.error}，点击重试` : `发现新版本 v${v}，点击下载`,
    };
  if (s.phase === 'checking') return { kind: 'check', tooltip: '正在检查更新…', spinning: true };
  return { kind: 'check', tooltip: running ? `当前 v${running} · 点击检查更新` : '点击检查更新', spinning: false };
}
