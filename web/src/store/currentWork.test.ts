import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../api/invoke';
import { deferred, fakeTransport } from '../test/fakeTransport';

const project = (id: number) => ({ id, title: `作品${id}`, updated_at: '2026-01-01 00:00:00' });

async function freshStore(handlers: Parameters<typeof fakeTransport>[0]) {
  vi.resetModules();
  const invokeMod = await import('../api/invoke');
  const fake = fakeTransport(handlers);
  invokeMod.setTransport(fake.transport);
  const { useCurrentWorkStore } = await import('./currentWork');
  return { fake, store: useCurrentWorkStore };
}

beforeEach(() => vi.useRealTimers());
afterEach(() => setTransport(null));

describe('restore of the current work', () => {
  it.each([
    ['a stored id of a live work', { get_config: () => '7', get_project: () => project(7) }, 7],
    ['no stored id', { get_config: () => null }, null],
    ['a stored id that is no number', { get_config: () => 'abc' }, null],
    ['zero', { get_config: () => '0' }, null],
    [
      'a deleted work',
      {
        get_config: () => '7',
        get_project: () => {
          throw { code: 'NOT_FOUND', message: "未找到: 工程 '7' 不存在" };
        },
      },
      null,
    ],
    [
      'a failing settings read',
      {
        get_config: () => {
          throw 'Command get_config not found';
        },
      },
      null,
    ],
  ])('%s', async (_, handlers, id) => {
    const { fake, store } = await freshStore(handlers);
    await store.getState().restore();
    expect(store.getState().restored).toBe(true);
    expect(store.getState().currentProjectId).toBe(id);
    expect(store.getState().currentProject?.id ?? null).toBe(id);
    // Restoring does not write the setting back.
    expect(fake.calls.some((c) => c.cmd === 'set_config' || c.cmd === 'delete_config')).toBe(false);
  });

  it('runs at most once per page', async () => {
    const { fake, store } = await freshStore({ get_config: () => '7', get_project: () => project(7) });
    await Promise.all([store.getState().restore(), store.getState().restore()]);
    await store.getState().restore();
    expect(fake.calls.filter((c) => c.cmd === 'get_config')).toHaveLength(1);
  });

  it('gives up after 8 s without an answer', async () => {
    vi.useFakeTimers();
    const never = deferred<string>();
    const { store } = await freshStore({ get_config: () => never.promise });
    const done = store.getState().restore();
    await vi.advanceTimersByTimeAsync(7999);
    expect(store.getState().restored).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(store.getState()).toMatchObject({ restored: true, currentProjectId: null });
  });

  it('get_project has its own 8 s', async () => {
    vi.useFakeTimers();
    const never = deferred();
    const slow = () => new Promise<string>((r) => setTimeout(() => r('3'), 5000));
    const { store } = await freshStore({ get_config: slow, get_project: () => never.promise });
    const done = store.getState().restore();
    await vi.advanceTimersByTimeAsync(12_999);
    expect(store.getState().restored).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(store.getState()).toMatchObject({ restored: true, currentProjectId: null });
  });
});

describe('choosing the current work', () => {
  it('remembers the id, and forgets it when cleared', async () => {
    const { fake, store } = await freshStore({ set_config: () => null, delete_config: () => null });
    store.getState().setCurrentProject(project(12) as never);
    expect(store.getState().currentProjectId).toBe(12);
    store.getState().clearCurrentProject();
    expect(store.getState()).toMatchObject({ currentProjectId: null, currentProject: null });
    expect(fake.calls).toEqual([
      { cmd: 'set_config', args: { key: 'last_project_id', value: '12' } },
      { cmd: 'delete_config', args: { key: 'last_project_id' } },
    ]);
  });

  it('ignores a failing write', async () => {
    const { store } = await freshStore({});
    store.getState().setCurrentProject(project(2) as never);
    await new Promise((r) => setTimeout(r, 0));
    expect(store.getState().currentProjectId).toBe(2);
  });
});
