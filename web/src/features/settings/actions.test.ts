import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../api/invoke';
import type { ApiProvider } from '../../api/types';
import { useProviderStore } from '../../store/provider';
import { deferred, fakeTransport, recordingFeedback } from '../../test/fakeTransport';
import {
  fetchModels,
  importShare,
  revealKey,
  savePrice,
  saveProvider,
  SharePreviewer,
  switchProvider,
  testConfig,
  testConnection,
} from './actions';
import type { SharePreview } from './logic';
import { loadPresets, resetPresets } from './presets';

const provider = (over: Partial<ApiProvider> = {}): ApiProvider => ({
  id: 3,
  name: 'DeepSeek',
  endpoint: 'https://api.deepseek.com/v1',
  model: 'ds',
  kind: 'chat',
  enabled: true,
  is_default: false,
  has_key: true,
  extra: '{"protocol":"anthropic","keep":1}',
  created_at: '',
  updated_at: '',
  ...over,
});

let fb = recordingFeedback();
beforeEach(() => {
  fb = recordingFeedback();
  useProviderStore.getState().setProviders([]);
});
afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

function backEnd(extra: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  const listed = [provider()];
  const t = fakeTransport({
    list_providers: () => listed,
    update_provider: () => null,
    set_provider_key: () => null,
    set_active_provider: () => null,
    ...extra,
  });
  setTransport(t.transport);
  return t;
}

describe('saving a card', () => {
  it('an empty key box keeps the stored key: no key command is sent', async () => {
    const t = backEnd();
    const emptied = await saveProvider(provider(), { endpoint: 'https://x/v1', model: 'm2', protocol: 'openai', key: '   ' }, fb.feedback);
    expect(emptied).toBe(false);
    expect(t.calls.map((c) => c.cmd)).toEqual(['update_provider', 'list_providers']);
    // The protocol choice removes only its own key from extra; enabled stays as it was.
    expect(t.calls[0].args).toEqual({
      id: 3,
      input: { name: 'DeepSeek', endpoint: 'https://x/v1', model: 'm2', enabled: true, extra: '{"keep":1}' },
    });
    expect(fb.messages).toEqual([['success', '已保存']]);
    expect(useProviderStore.getState().providers).toHaveLength(1);
  });

  it('a typed key is trimmed and stored after the settings; non-chat sends no extra', async () => {
    const t = backEnd();
    const emptied = await saveProvider(
      provider({ kind: 'image', enabled: false }),
      { endpoint: 'e', model: 'm', protocol: 'anthropic', key: ' sk-1 ' },
      fb.feedback,
    );
    expect(emptied).toBe(true);
    expect(t.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['update_provider', { id: 3, input: { name: 'DeepSeek', endpoint: 'e', model: 'm', enabled: false } }],
      ['set_provider_key', { id: 3, key: 'sk-1' }],
      ['list_providers', {}],
    ]);
  });

  it('a failure shows its text and keeps the key box', async () => {
    backEnd({ update_provider: () => Promise.reject({ code: 'INVALID_INPUT', message: '参数无效: 供应商名称不能为空' }) });
    expect(await saveProvider(provider(), { endpoint: '', model: '', protocol: 'openai', key: 'k' }, fb.feedback)).toBe(false);
    expect(fb.messages).toEqual([['error', '供应商名称不能为空']]);
  });
});

describe('the switch', () => {
  it('on asks the back end to make it the only active one; off keeps what was typed', async () => {
    const t = backEnd();
    await switchProvider(provider({ enabled: false }), true, { endpoint: 'typed', model: 'typed-m' }, fb.feedback);
    await switchProvider(provider(), false, { endpoint: 'typed', model: 'typed-m' }, fb.feedback);
    expect(t.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['set_active_provider', { id: 3 }],
      ['list_providers', {}],
      ['update_provider', { id: 3, input: { name: 'DeepSeek', endpoint: 'typed', model: 'typed-m', enabled: false } }],
      ['list_providers', {}],
    ]);
  });
});

describe('keys and tests', () => {
  it('a provider without a stored key reveals nothing and says so', async () => {
    backEnd({ reveal_provider_key: () => '' });
    expect(await revealKey(3, fb.feedback)).toBeNull();
    expect(fb.messages).toEqual([['info', '该供应商尚未配置密钥']]);
  });

  it('testing unsaved settings needs a key; failures say 连接失败', async () => {
    const t = backEnd({ test_provider_config: () => Promise.reject({ code: 'PROVIDER', message: '密钥无效' }) });
    expect(testConfig('https://e', 'm', '  ', 'chat', fb.feedback)).toBeNull();
    expect(t.calls).toEqual([]);
    await testConfig(' https://e ', ' m ', ' k ', 'chat', fb.feedback)?.done;
    expect(t.calls[0].args).toEqual({ endpoint: 'https://e', model: 'm', apiKey: 'k', kind: 'chat', requestId: expect.any(String) });
    expect(fb.messages).toEqual([
      ['warning', '请先填写 API Key 再测试'],
      ['error', '连接失败：密钥无效'],
    ]);
  });

  it('停止 cancels the test under its own id and says so; a closed dialog\'s stop is silent', async () => {
    for (const quiet of [false, true]) {
      fb.messages.length = 0;
      const answer = deferred();
      const t = backEnd({
        test_provider_connection: () => answer.promise,
        cancel_ai_request: () => answer.reject({ code: 'CANCELLED', message: '已取消' }),
      });
      const test = testConnection(3, fb.feedback);
      test.stop(quiet);
      test.stop(quiet);
      await test.done;
      const id = (t.calls[0].args as { requestId: string }).requestId;
      expect(t.calls.map((c) => [c.cmd, c.args])).toEqual([
        ['test_provider_connection', { id: 3, requestId: id }],
        ['cancel_ai_request', { requestId: id }],
      ]);
      expect(fb.messages).toEqual(quiet ? [] : [['info', '已停止连接测试']]);
    }
  });
});

describe('fetching models', () => {
  it('a blank endpoint warns without asking the back end', async () => {
    const t = backEnd();
    expect(await fetchModels({ id: null, endpoint: ' ', key: '', kind: 'chat', protocol: 'openai' }, () => {}, fb.feedback)).toBeNull();
    expect(t.calls).toEqual([]);
    expect(fb.messages).toEqual([['warning', '请先填写 API 端点']]);
  });

  it('a 404 with a suggested address offers it; accepting hands over only the address', async () => {
    const t = backEnd({
      fetch_provider_models: () => ({
        ok: false,
        models: [],
        latencyMs: 0,
        error: { code: 'not_found', requested_url: 'http://h/models', suggested_url: 'http://h/v1' },
        message: '端点不存在：http://h/models',
      }),
    });
    const used: string[] = [];
    const r = await fetchModels({ id: 3, endpoint: ' http://h ', key: ' k ', kind: 'tts', protocol: 'anthropic' }, (u) => used.push(u), fb.feedback);
    expect(r).toBeNull();
    // Non-chat kinds always list with the OpenAI-compatible protocol.
    expect(t.calls[0].args).toEqual({ id: 3, endpoint: 'http://h', apiKey: 'k', kind: 'tts', protocol: 'openai' });
    expect(fb.confirms).toHaveLength(1);
    const c = fb.confirms[0];
    expect([c.title, c.content, c.okText, c.cancelText]).toEqual([
      '端点不存在',
      '请求地址返回 404，看起来缺少版本段。改用 http://h/v1？',
      '改用',
      '不用',
    ]);
    c.onOk?.();
    expect(used).toEqual(['http://h/v1']);
  });

  it('a listing becomes the suggestions', async () => {
    backEnd({ fetch_provider_models: () => ({ ok: true, models: ['a', 'b', 'c'], latencyMs: 12, error: null, message: null }) });
    expect(await fetchModels({ id: null, endpoint: 'http://h/v1', key: '', kind: 'chat', protocol: 'anthropic' }, () => {}, fb.feedback)).toEqual(['a', 'b', 'c']);
    expect(fb.messages).toEqual([['success', '已获取 3 个模型 · 12ms']]);
  });
});

describe('unit price', () => {
  it('saves the trimmed text, reads back the canonical form, and clears with null', async () => {
    let stored: string | null = null;
    const t = backEnd({
      set_usage_price: (a) => {
        stored = a.price === null ? null : String(a.price).replace(/0+$/, '');
        return null;
      },
      get_usage_price: () => stored,
    });
    expect(await savePrice(3, ' 0.0020 ', fb.feedback)).toEqual({ stored: '0.002' });
    expect(await savePrice(3, '  ', fb.feedback)).toEqual({ stored: null });
    expect(t.calls.filter((c) => c.cmd === 'set_usage_price').map((c) => c.args)).toEqual([
      { providerId: 3, price: '0.0020' },
      { providerId: 3, price: null },
    ]);
    expect(fb.messages).toEqual([
      ['success', '单价已保存：0.002 元 / 千估算 token（只影响之后的记账）'],
      ['success', '已清除单价：之后这个供应商只计数、不计费'],
    ]);
  });

  it('a refused price comes back as the text to show under the box', async () => {
    backEnd({ set_usage_price: () => Promise.reject({ code: 'INVALID_INPUT', message: '参数无效: 单价最多 10 位小数' }) });
    expect(await savePrice(3, '0.00000000001', fb.feedback)).toEqual({ error: '单价最多 10 位小数' });
    expect(fb.messages).toEqual([]);
  });
});

describe('share strings', () => {
  const preview = (over: Partial<SharePreview> = {}): SharePreview => ({
    name: '分享的', endpoint: 'https://e', model: 'm', kind: 'chat', hasKey: true, format: 'scrivane', protocol: 'openai', bundle: false, bundleNames: ['分享的'], skipped: 0, ...over,
  });

  it('previews 300 ms after the last change and drops answers of older texts', async () => {
    vi.useFakeTimers();
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let n = 0;
    const t = backEnd({ preview_provider_share: () => answers[n++].promise });
    const seen: Array<[string | null, string | null]> = [];
    const pv = new SharePreviewer((p, e) => seen.push([p?.name ?? null, e]));
    pv.set('a');
    vi.advanceTimersByTime(200);
    pv.set('ab');
    vi.advanceTimersByTime(299);
    expect(t.calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(t.calls.map((c) => c.args)).toEqual([{ share: 'ab' }]);
    pv.set('abc');
    vi.advanceTimersByTime(300);
    answers[1].resolve(preview({ name: 'new' }));
    answers[0].resolve(preview({ name: 'old' }));
    await vi.runAllTimersAsync();
    expect(seen).toEqual([[ 'new', null ]]);
    pv.set('  ');
    expect(seen.at(-1)).toEqual([null, null]);
  });

  it('a bundle imports as it is; a single share with the edited fields', async () => {
    const t = backEnd({
      import_provider_bundle: () => [provider(), provider({ id: 4 })],
      import_provider_share: (a) => provider({ name: String(a.name) }),
    });
    await importShare({ share: ' {"kind":"tessel.bundle"} ', preview: preview({ bundle: true }), name: '', endpoint: '', model: '', protocol: 'openai' }, fb.feedback);
    await importShare({ share: ' scrivane-provider-v1.x ', preview: preview(), name: '改名', endpoint: 'https://e2', model: 'm2', protocol: 'anthropic' }, fb.feedback);
    expect(t.calls.filter((c) => c.cmd !== 'list_providers').map((c) => [c.cmd, c.args])).toEqual([
      ['import_provider_bundle', { share: '{"kind":"tessel.bundle"}' }],
      ['import_provider_share', { share: 'scrivane-provider-v1.x', name: '改名', endpoint: 'https://e2', model: 'm2', protocol: 'anthropic' }],
    ]);
    expect(fb.messages).toEqual([
      ['success', '已导入 2 个供应商'],
      ['success', '已导入供应商「改名」'],
    ]);
  });
});

describe('preset catalogue', () => {
  it('is asked once while loads succeed, and again after a failure', async () => {
    resetPresets();
    let fail = true;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const t = backEnd({
      list_provider_presets: () => (fail ? Promise.reject('offline') : [{ key: 'deepseek', kind: 'chat', label: 'DeepSeek', model: 'ds' }]),
    });
    expect(await loadPresets()).toEqual([]);
    expect(warn).toHaveBeenCalled();
    fail = false;
    expect((await loadPresets()).map((p) => p.key)).toEqual(['deepseek']);
    await loadPresets();
    expect(t.calls.filter((c) => c.cmd === 'list_provider_presets')).toHaveLength(2);
    warn.mockRestore();
    resetPresets();
  });
});
