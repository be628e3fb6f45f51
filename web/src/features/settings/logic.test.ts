import { describe, expect, it } from 'vitest';
import {
  initialShareImport,
  shareImportReducer,
  providerCardReducer,
  providerCardState,
  activeSection,
  buildExtra,
  bytesText,
  cardApplyUrl,
  cardModelOptions,
  chatProtocol,
  connectionFailedText,
  fetchVerdict,
  formFromPreset,
  importReady,
  initialPresetKey,
  presetGroups,
  presetMatches,
  priceButton,
  thousands,
  usageCost,
  usageName,
  voiceLabel,
  withProtocol,
  type SharePreview,
} from './logic';
import { toPreset, type Preset } from './presets';

const raw = (over: Record<string, unknown>) => ({
  key: 'x',
  kind: 'chat',
  groupLabel: '国内',
  label: 'X',
  hint: null,
  baseUrl: null,
  model: '',
  models: [],
  protocol: 'openai_compatible',
  extraFields: [],
  defaultExtra: [],
  applyUrl: null,
  ...over,
});

const P = (over: Record<string, unknown>) => toPreset(raw(over)) as Preset;

const presets: Preset[] = [
  P({ key: 'anthropic_official', label: 'Anthropic 官方', groupLabel: 'Anthropic', baseUrl: 'https://api.anthropic.com/v1', model: 'claude-a', models: [{ value: 'claude-a', label: 'claude-a' }], protocol: 'anthropic', applyUrl: 'https://console.anthropic.example/keys' }),
  P({ key: 'deepseek', label: 'DeepSeek', baseUrl: 'https://api.deepseek.com/v1', model: 'ds-flash', models: [{ value: 'ds-pro', label: 'DS Pro' }, { value: 'ds-flash', label: 'ds-flash' }], applyUrl: 'https://platform.deepseek.example/keys', hint: '国产便宜' }),
  P({ key: 'relay', label: '中转', baseUrl: 'https://api.deepseek.com/v1', model: 'relay-1' }),
  P({ key: 'openai_compatible_custom', label: '其它 OpenAI 兼容', groupLabel: '本地' }),
  P({ key: 'wan_image', kind: 'image', label: '万相', baseUrl: 'https://dashscope.example/api/v1', model: 'wan-1' }),
  P({ key: 'volc_tts', kind: 'tts', label: '火山', extraFields: [{ key: 'appid', label: 'App ID', placeholder: 'appid', required: true }, { key: 'cluster', label: 'Cluster', placeholder: null, required: false }] }),
  P({ key: 'relay_video', kind: 'video', label: '中转 视频', defaultExtra: [['video_api', 'newapi']] }),
  P({ key: 'custom_video', kind: 'video', label: '自定义视频端点' }),
];

describe('presets', () => {
  it('put the default model first, drop duplicates, and label bare models by value', () => {
    expect(presets[1].models).toEqual([
      { value: 'ds-flash', label: 'ds-flash' },
      { value: 'ds-pro', label: 'DS Pro' },
    ]);
    expect(P({ model: '', models: [{ value: 'm', label: '' }] }).models).toEqual([{ value: 'm', label: 'm' }]);
    expect(presets[6].defaultExtra).toEqual([['video_api', 'newapi']]);
    expect(presets[0].protocol).toBe('anthropic');
    expect(presets[1].protocol).toBeUndefined();
  });

  it('the add dialog opens on deepseek for chat, else the first of the kind, else custom', () => {
    expect(initialPresetKey('chat', presets)).toBe('deepseek');
    expect(initialPresetKey('chat', presets.filter((p) => p.key !== 'deepseek'))).toBe('anthropic_official');
    expect(initialPresetKey('video', presets)).toBe('relay_video');
    expect(initialPresetKey('tts', [])).toBe('custom');
  });

  it('a preset fills the form; custom presets leave the name empty', () => {
    expect(formFromPreset('deepseek', presets[1])).toEqual({ name: 'DeepSeek', endpoint: 'https://api.deepseek.com/v1', model: 'ds-flash', protocol: 'openai' });
    expect(formFromPreset('anthropic_official', presets[0]).protocol).toBe('anthropic');
    expect(formFromPreset('custom_video', presets[7])).toEqual({ name: '', endpoint: '', model: '', protocol: 'openai' });
    expect(formFromPreset('custom', undefined).name).toBe('');
  });

  it('group in catalogue order whenever the label changes, and filter on label and hint', () => {
    const groups = presetGroups('chat', presets);
    expect(groups.map((g) => [g.label, g.presets.map((p) => p.key)])).toEqual([
      ['Anthropic', ['anthropic_official']],
      ['国内', ['deepseek', 'relay']],
      ['本地', ['openai_compatible_custom']],
    ]);
    expect(presetMatches(presets[1], 'deepSEEK')).toBe(true);
    expect(presetMatches(presets[1], '便宜')).toBe(true);
    expect(presetMatches(presets[1], 'kimi')).toBe(false);
  });
});

describe('protocol', () => {
  it.each([
    ['{"protocol":"anthropic"}', 'https://relay.example/v1', 'anthropic'],
    ['{"protocol":"openai"}', 'https://api.anthropic.com', 'openai'],
    ['{"protocol":"openai_compatible"}', 'https://api.anthropic.com', 'openai'],
    ['{}', 'https://api.anthropic.com/v1', 'anthropic'],
    ['not json', 'https://anthropic-proxy.example', 'anthropic'],
    // Only the host counts, not the path.
    ['{}', 'https://relay.example/anthropic/v1', 'openai'],
    ['{"protocol":"other"}', 'https://api.deepseek.com', 'openai'],
  ])('%s at %s is %s', (extra, endpoint, expected) => expect(chatProtocol(extra, endpoint)).toBe(expected));

  it('choosing one sets or removes only the protocol key', () => {
    expect(withProtocol({ a: 1 }, 'anthropic')).toEqual({ a: 1, protocol: 'anthropic' });
    expect(withProtocol({ a: 1, protocol: 'anthropic' }, 'openai', 'https://api.deepseek.com')).toEqual({ a: 1 });
    // Without the key an Anthropic host would read as Anthropic again, so the choice is written out.
    const kept = withProtocol({ protocol: 'anthropic' }, 'openai', 'https://anthropic-relay.example/v1');
    expect(kept).toEqual({ protocol: 'openai' });
    expect(chatProtocol(JSON.stringify(kept), 'https://anthropic-relay.example/v1')).toBe('openai');
  });
});

describe('card suggestions', () => {
  const chat = (name: string) => ({ name, kind: 'chat' as const });

  it('models: fetched, else the preset of the name, else same host, else the whole kind', () => {
    expect(cardModelOptions(chat('DeepSeek'), '', presets, ['f1', 'f1', 'f2']).map((m) => m.value)).toEqual(['f1', 'f2']);
    expect(cardModelOptions(chat('DeepSeek'), 'https://elsewhere.example', presets).map((m) => m.value)).toEqual(['ds-flash', 'ds-pro']);
    expect(cardModelOptions(chat('我的'), 'https://API.deepseek.com/v1/', presets).map((m) => m.value)).toEqual(['ds-flash', 'ds-pro', 'relay-1']);
    expect(cardModelOptions(chat('我的'), 'http://127.0.0.1:9/v1', presets).map((m) => m.value)).toEqual(['claude-a', 'ds-flash', 'ds-pro', 'relay-1']);
    // The image preset on another kind never leaks in.
    expect(cardModelOptions({ name: '万相', kind: 'chat' }, '', presets).map((m) => m.value)).not.toContain('wan-1');
  });

  it('the key page: of the preset named like the provider, else of one on the same host', () => {
    expect(cardApplyUrl('DeepSeek', '', presets)).toBe('https://platform.deepseek.example/keys');
    expect(cardApplyUrl('我的', 'https://api.deepseek.com/v1', presets)).toBe('https://platform.deepseek.example/keys');
    expect(cardApplyUrl('我的', 'https://nowhere.example', presets)).toBeUndefined();
    expect(cardApplyUrl('我的', '', presets)).toBeUndefined();
  });
});

describe('extra of a new provider', () => {
  it.each([
    ['chat openai', 'chat', 'deepseek', {}, 'openai', '{}'],
    ['chat anthropic', 'chat', 'anthropic_official', {}, 'anthropic', '{"protocol":"anthropic"}'],
    ['fields trimmed', 'tts', 'volc_tts', { appid: '  123 ', cluster: undefined }, 'openai', '{"appid":"123","cluster":""}'],
    ['defaults for missing keys', 'video', 'relay_video', {}, 'openai', '{"video_api":"newapi"}'],
    ['nothing without fields or defaults', 'image', 'wan_image', {}, 'openai', undefined],
  ] as const)('%s', (_, kind, key, values, protocol, expected) => {
    const preset = presets.find((p) => p.key === key);
    expect(buildExtra(kind, preset, values, protocol)).toBe(expected);
  });
});

describe('model listing answers', () => {
  it('a list, an empty list, a 404 with a suggestion, other failures', () => {
    expect(fetchVerdict({ ok: true, models: ['a', 'b'], latencyMs: 42 })).toEqual({ type: 'models', models: ['a', 'b'], text: '已获取 2 个模型 · 42ms' });
    expect(fetchVerdict({ ok: true, models: [] })).toEqual({ type: 'empty', text: '端点没有返回模型清单，请手动填写模型名' });
    expect(
      fetchVerdict({ ok: false, error: { code: 'not_found', suggested_url: 'http://h/v1' }, message: '端点不存在：http://h/models' }),
    ).toEqual({ type: 'suggest', url: 'http://h/v1' });
    expect(fetchVerdict({ ok: false, error: { code: 'not_found', suggested_url: null }, message: '端点不存在：x' })).toEqual({
      type: 'failed',
      text: '获取失败：端点不存在：x。端点不支持 /models 时可手动填写模型名',
    });
    expect(fetchVerdict({ ok: false, error: { code: 'unreachable' } })).toEqual({
      type: 'failed',
      text: '获取失败：未知原因。端点不支持 /models 时可手动填写模型名',
    });
  });
});

describe('unit price button', () => {
  it.each([
    ['', null, '保存单价', false],
    ['0.002', null, '保存单价', true],
    ['0.002', '0.002', '保存单价', false],
    [' 0.002 ', '0.002', '保存单价', false],
    ['', '0.002', '清除单价', true],
    ['   ', '0.002', '清除单价', true],
    ['0.0020', '0.002', '保存单价', true],
  ])('%j with %j stored', (text, stored, label, enabled) => expect(priceButton(text, stored)).toEqual({ label, enabled }));
});

describe('import readiness', () => {
  const preview = (over: Partial<SharePreview>): SharePreview => ({
    name: 'n', endpoint: 'https://e', model: 'm', kind: 'chat', hasKey: true, format: 'scrivane', protocol: 'openai', bundle: false, bundleNames: ['n'], skipped: 0, ...over,
  });
  const f = (endpoint: string, model: string) => ({ name: '', endpoint, model, protocol: 'openai' as const });

  it.each([
    ['no preview', null, null, f('e', 'm'), false],
    ['an error', preview({}), 'bad', f('e', 'm'), false],
    ['a bundle needs nothing typed', preview({ bundle: true }), null, f('', ''), true],
    ['chat needs a model', preview({}), null, f('https://e', ' '), false],
    ['an image share does not', preview({ kind: 'image' }), null, f('https://e', ''), true],
    ['a blank endpoint never', preview({ kind: 'image' }), null, f('  ', 'm'), false],
  ] as const)('%s', (_, p, err, fields, expected) => expect(importReady(p, err, fields)).toBe(expected));
});

describe('texts', () => {
  it('voices, bytes and thousands', () => {
    expect(voiceLabel({ id: 'a', label: '云健', gender: 'male' })).toBe('云健（男）');
    expect(voiceLabel({ id: 'b', label: '晓晓', gender: 'female' })).toBe('晓晓（女）');
    expect(voiceLabel({ id: 'c', label: '中性', gender: '' })).toBe('中性（女）');
    expect([bytesText(512), bytesText(1536), bytesText(5 * 1024 * 1024 + 104858)]).toEqual(['512.0 B', '1.5 KB', '5.1 MB']);
    expect([thousands(0), thousands(999), thousands(1234567)]).toEqual(['0', '999', '1,234,567']);
  });

  it('usage lines name missing and deleted rows', () => {
    const b = (id: number | null, name: string | null, unpriced = 0) => ({
      id, name, requests: 3, failed_requests: 0, units: 10, est_cost: 0.5, unpriced_requests: unpriced,
    });
    expect(usageName(b(null, null), 'provider')).toBe('（无）');
    expect(usageName(b(null, null), 'project')).toBe('无作品');
    expect(usageName(b(7, null), 'provider')).toBe('已删除（#7）');
    expect(usageName(b(7, '星河'), 'project')).toBe('星河');
    expect(usageCost(b(1, 'x'))).toBe('≈ ¥0.5000');
    expect(usageCost(b(1, 'x', 2))).toBe('≈ ¥0.5000（2 个请求未设单价，只计数）');
  });
});

describe('section tracking', () => {
  const rects = [
    { key: 'providers', top: -900, bottom: -20 },
    { key: 'usage', top: -20, bottom: 600 },
    { key: 'about', top: 600, bottom: 900 },
  ];
  it('the topmost section overlapping the upper 45 % wins', () => {
    expect(activeSection(rects, 0, 800)).toBe('usage');
    expect(activeSection(rects.map((r) => ({ ...r, top: r.top + 400, bottom: r.bottom + 400 })), 0, 800)).toBe('providers');
    // "about" starts below 45 % of the area, so it is not marked yet.
    expect(activeSection([{ key: 'about', top: 400, bottom: 900 }], 0, 800)).toBeUndefined();
  });
});

describe('a failed connection test', () => {
  it.each([
    ['网络错误: 请求失败: 连接失败：连不上服务（地址不可达或网络不通），请检查网络和服务地址后重试', '连接失败：网络错误: 请求失败: 连不上服务（地址不可达或网络不通），请检查网络和服务地址后重试'],
    ['连接测试失败：无法连接到端点', '连接失败：无法连接到端点'],
    ['请求被拒绝（HTTP 401）: API Key 无效或已过期', '连接失败：请求被拒绝（HTTP 401）: API Key 无效或已过期'],
  ])('%s says its prefix once', (error, text) => {
    expect(connectionFailedText(error)).toBe(text);
  });
});

describe('provider card state', () => {
  it('starts from the stored provider, open when enabled; folding forgets a revealed key, unfolding keeps the edits', () => {
    const s = providerCardState({ enabled: true, endpoint: 'https://api.anthropic.com', model: 'm1', extra: '' });
    expect(s).toMatchObject({ open: true, endpoint: 'https://api.anthropic.com', model: 'm1', key: '', busy: '' });
    const revealed = providerCardReducer(providerCardReducer(s, { type: 'set', fields: { model: 'm2' } }), { type: 'revealed', key: 'sk-1' });
    expect(revealed).toMatchObject({ key: 'sk-1', keyVisible: true, model: 'm2' });
    const folded = providerCardReducer(revealed, { type: 'toggle' });
    expect(folded).toMatchObject({ open: false, key: '', keyVisible: false, model: 'm2' });
    expect(providerCardReducer(folded, { type: 'toggle' })).toMatchObject({ open: true, key: '', model: 'm2' });
  });
});

describe('provider import dialog state', () => {
  it('a readable share fills the fields; an unreadable one says why and keeps what was typed', () => {
    const preview = { kind: 'chat', name: '深度', endpoint: 'https://x/v1', model: 'm', protocol: 'anthropic', bundle: false } as never;
    let s = shareImportReducer(initialShareImport, { type: 'previewed', preview, error: null });
    expect(s.fields).toEqual({ name: '深度', endpoint: 'https://x/v1', model: 'm', protocol: 'anthropic' });
    s = shareImportReducer(shareImportReducer(s, { type: 'fields', patch: { name: '我的' } }), { type: 'previewed', preview: null, error: '无法识别' });
    expect(s).toMatchObject({ preview: null, error: '无法识别', fields: { name: '我的', model: 'm' } });
  });
});
