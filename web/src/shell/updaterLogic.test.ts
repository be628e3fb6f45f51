import { describe, expect, it } from 'vitest';
import { badgeLook, downloadPercent, initialUpdateState, type UpdateState } from './updaterLogic';

const at = (patch: Partial<UpdateState>): UpdateState => ({ ...initialUpdateState, newVersion: '2.1.0', ...patch });

describe('the update badge', () => {
  it('shows each phase with its texts', () => {
    const cases: [Partial<UpdateState>, string | null, object][] = [
      [{ phase: 'ready' }, '2.0.0', { kind: 'ready', label: 'v2.1.0 · 重启更新', tooltip: '新版本 v2.1.0 已就绪，点击重启更新' }],
      [{ phase: 'installing' }, '2.0.0', { kind: 'installing', label: '安装中…' }],
      [{ phase: 'downloading', progress: 37 }, '2.0.0', { kind: 'downloading', label: 'v2.1.0 37%', tooltip: '正在后台下载 v2.1.0（37%）' }],
      [{ phase: 'available' }, '2.0.0', { kind: 'available', label: 'v2.1.0', tooltip: '发现新版本 v2.1.0，点击下载' }],
      [{ phase: 'available', error: '网络中断' }, null, { kind: 'available', tooltip: '下载失败：网络中断，点击重试' }],
      [{ phase: 'checking' }, '2.0.0', { kind: 'check', tooltip: '正在检查更新…', spinning: true }],
      [{ phase: 'idle', newVersion: null }, '2.0.0', { kind: 'check', tooltip: '当前 v2.0.0 · 点击检查更新', spinning: false }],
      [{ phase: 'idle', newVersion: null }, null, { kind: 'check', tooltip: '点击检查更新' }],
      // A phase without a version falls back to the check button.
      [{ phase: 'ready', newVersion: null }, null, { kind: 'check' }],
    ];
    for (const [state, running, want] of cases) expect(badgeLook(at(state), running)).toMatchObject(want);
  });

  it('counts the download in whole percents while the total is known', () => {
    expect(downloadPercent(0, 1000, 0)).toBe(0);
    expect(downloadPercent(335, 1000, 0)).toBe(34);
    expect(downloadPercent(1000, 1000, 99)).toBe(100);
    expect(downloadPercent(5000, 0, 12)).toBe(12);
  });
});
