import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../api/invoke';
import { fakeTransport } from '../../test/fakeTransport';
import { loadMcpData, removeFrom } from './actions';

afterEach(() => setTransport(null));

describe('MCP page commands', () => {
  it('loads the five reads together, the audit limited to 50, and fails whole', async () => {
    const t = fakeTransport({
      mcp_endpoint_info: () => ({ running: true, url: 'http://127.0.0.1:9/mcp-rpc', port: 9 }),
      resolve_sidecar_info: () => ({ found: true, path: '/p', kind: 'other', exists: true, flavor: 'prod', entryName: 'scrivane' }),
      mcp_client_status: () => [],
      list_mcp_tokens: () => [],
      list_mcp_audit: () => [],
    });
    setTransport(t.transport);
    const data = await loadMcpData();
    expect(data.endpoint.port).toBe(9);
    expect(t.calls.find((c) => c.cmd === 'list_mcp_audit')!.args).toEqual({ limit: 50 });

    t.handlers.list_mcp_tokens = () => {
      throw { code: 'DATABASE', message: '数据库忙' };
    };
    await expect(loadMcpData()).rejects.toMatchObject({ message: '数据库忙' });
  });

  it('removes file after file, counts the files that held the entry, and stops at a failure', async () => {
    const t = fakeTransport({
      remove_mcp_from_client: (a) => {
        if (a.configPath === '/bad') throw { code: 'IO', message: '只读' };
        return { configPath: a.configPath ?? '/g', removed: a.configPath !== '/none' };
      },
    });
    setTransport(t.transport);
    expect(await removeFrom('codex', ['/a', '/none', '/b'])).toBe(2);
    expect(await removeFrom('cursor', [null])).toBe(1);
    expect(t.calls.map((c) => c.args)).toEqual([
      { client: 'codex', configPath: '/a' },
      { client: 'codex', configPath: '/none' },
      { client: 'codex', configPath: '/b' },
      { client: 'cursor', configPath: null },
    ]);
    t.calls.length = 0;
    await expect(removeFrom('codex', ['/a', '/bad', '/b'])).rejects.toMatchObject({ message: '只读' });
    expect(t.calls.map((c) => c.args.configPath)).toEqual(['/a', '/bad']);
  });
});
