// What the settings page's buttons do, as command sequences with their
// messages. Components keep the form state; these keep the order of calls.
import { aiApi, cancelAiRequest, configApi, newRequestId, providerApi, usageApi } from '../../api/commands';
import { errorText, isCancelled, shown } from '../../api/errors';
import type { ApiProviderInput } from '../../api/records';
import type { ApiProvider, ProviderKind } from '../../api/types';
import { features } from '../../lib/features';
import { feedback, type Feedback } from '../../lib/feedback';
import { useProviderStore } from '../../store/provider';
import { connectionFailedText, fetchVerdict, parseExtra, priceSavedText, withProtocol, type FetchOutcome, type Protocol, type SharePreview } from './logic';

/** Reloads the provider store, which every page reads; true when it worked. */
export function reloadProviders(fb: Feedback = feedback()): Promise<boolean> {
  return shown(async () => useProviderStore.getState().setProviders((await providerApi.listProviders()) ?? []), fb);
}

export interface CardFields {
  endpoint: string;
  model: string;
  protocol: Protocol;
  key: string;
}

/**
 * The card's switch. On: the back end switches the others of the kind off.
 * Off: the endpoint and model as typed are kept with it.
 */
export async function switchProvider(
  p: ApiProvider,
  on: boolean,
  typed: Pick<CardFields, 'endpoint' | 'model'>,
  fb: Feedback = feedback(),
): Promise<void> {
  try {
    if (on) await providerApi.setActiveProvider(p.id);
    else await providerApi.updateProvider(p.id, { name: p.name, endpoint: typed.endpoint, model: typed.model, enabled: false });
  } catch (e) {
    fb.message.error(errorText(e));
  }
  await reloadProviders(fb);
}

/**
 * "保存": the typed settings, then the key when one was typed. A blank key
 * box keeps the stored key. True when the key box should be emptied.
 */
export async function saveProvider(p: ApiProvider, f: CardFields, fb: Feedback = feedback()): Promise<boolean> {
  const input: ApiProviderInput = { name: p.name, endpoint: f.endpoint, model: f.model, enabled: p.enabled };
  if (p.kind === 'chat') input.extra = JSON.stringify(withProtocol(parseExtra(p.extra), f.protocol, f.endpoint));
  const key = f.key.trim();
  const stored = async () => {
    await providerApi.updateProvider(p.id, input);
    if (key) await providerApi.setProviderKey(p.id, key);
  };
  if (!(await shown(stored, fb))) return false;
  fb.message.success('已保存');
  await reloadProviders(fb);
  return key !== '';
}

/** The stored key in clear, only for the box that asked; null when there is none or it failed. */
export async function revealKey(id: number, fb: Feedback = feedback()): Promise<string | null> {
  try {
    const key = await providerApi.revealProviderKey(id);
    if (!key) {
      fb.message.info('该供应商尚未配置密钥');
      return null;
    }
    return key;
  } catch (e) {
    fb.message.error(errorText(e));
    return null;
  }
}

export async function deleteProvider(p: ApiProvider, fb: Feedback = feedback()): Promise<void> {
  try {
    await providerApi.deleteProvider(p.id);
  } catch (e) {
    fb.message.error(errorText(e));
    return;
  }
  fb.message.success('已删除');
  await reloadProviders(fb);
}

/**
 * A connection test under way. `stop` ends its transfer and says so, or
 * stays silent when its dialog was closed; `done` settles once the test has
 * reported how it ended.
 */
export interface ProviderTest {
  done: Promise<void>;
  stop(quiet?: boolean): void;
}

function startTest(run: (requestId: string) => Promise<unknown>, fb: Feedback): ProviderTest {
  const requestId = newRequestId();
  let stopped: '' | 'said' | 'quiet' = '';
  const done = run(requestId).then(
    () => {
      if (stopped !== 'quiet') fb.message.success('连接成功');
    },
    (e: unknown) => {
      if (stopped === 'quiet') return;
      if (stopped || isCancelled(e)) fb.message.info('已停止连接测试');
      else fb.message.error(connectionFailedText(errorText(e)));
    },
  );
  const stop = (quiet = false) => {
    if (stopped) return;
    stopped = quiet ? 'quiet' : 'said';
    cancelAiRequest(requestId);
  };
  return { done, stop };
}

export const testConnection = (id: number, fb: Feedback = feedback()) =>
  startTest((requestId) => providerApi.testProviderConnection(id, requestId), fb);

/** Null when the key is missing (said so) and nothing was asked. */
export function testConfig(endpoint: string, model: string, key: string, kind: ProviderKind, fb: Feedback = feedback()): ProviderTest | null {
  if (!key.trim()) {
    fb.message.warning('请先填写 API Key 再测试');
    return null;
  }
  return startTest((requestId) => providerApi.testProviderConfig(endpoint.trim(), model.trim(), key.trim(), kind, requestId), fb);
}

export interface FetchRequest {
  id: number | null;
  endpoint: string;
  key: string;
  kind: ProviderKind;
  protocol: Protocol;
}

/**
 * "获取": the endpoint's models, or null. A 404 with a suggested address
 * asks whether to use it; `applyEndpoint` then replaces only the endpoint box.
 */
export async function fetchModels(
  r: FetchRequest,
  applyEndpoint: (url: string) => void,
  fb: Feedback = feedback(),
): Promise<string[] | null> {
  const endpoint = r.endpoint.trim();
  if (!endpoint) {
    fb.message.warning('请先填写 API 端点');
    return null;
  }
  let outcome: FetchOutcome;
  try {
    outcome = (await providerApi.fetchProviderModels(
      r.id,
      endpoint,
      r.key.trim(),
      r.kind,
      r.kind === 'chat' ? r.protocol : 'openai',
    )) as FetchOutcome;
  } catch (e) {
    fb.message.error(errorText(e));
    return null;
  }
  const v = fetchVerdict(outcome);
  switch (v.type) {
    case 'models':
      fb.message.success(v.text);
      return v.models;
    case 'empty':
      fb.message.warning(v.text);
      return null;
    case 'suggest':
      fb.confirm({
        title: '端点不存在',
        content: `请求地址返回 404，看起来缺少版本段。改用 ${v.url}？`,
        okText: '改用',
        cancelText: '不用',
        onOk: () => applyEndpoint(v.url),
      });
      return null;
    case 'failed':
      fb.message.error(v.text);
      return null;
  }
}

export interface NewProvider {
  name: string;
  endpoint: string;
  model: string;
  key: string;
  kind: ProviderKind;
  extra: string | undefined;
}

export async function createProvider(n: NewProvider, fb: Feedback = feedback()): Promise<boolean> {
  const input: ApiProviderInput = {
    name: n.name.trim(),
    endpoint: n.endpoint.trim(),
    model: n.model.trim(),
    kind: n.kind,
  };
  if (n.key.trim()) input.api_key = n.key.trim();
  if (n.extra !== undefined) input.extra = n.extra;
  if (!(await shown(() => providerApi.createProvider(input), fb))) return false;
  fb.message.success('供应商已添加');
  await reloadProviders(fb);
  return true;
}

/**
 * Stores a unit price (null when the box is blank), reads it back, and says
 * what is stored now. Answers the stored price, or the error text.
 */
export async function savePrice(
  providerId: number,
  text: string,
  fb: Feedback = feedback(),
): Promise<{ stored: string | null } | { error: string }> {
  const t = text.trim();
  try {
    await usageApi.setUsagePrice(providerId, t === '' ? null : t);
    const stored = (await usageApi.getUsagePrice(providerId)) || null;
    fb.message.success(priceSavedText(stored));
    return { stored };
  } catch (e) {
    return { error: errorText(e) };
  }
}

/**
 * Previews pasted share text 300 ms after it last changed; a newer text
 * makes the answer of an older one count for nothing.
 */
export class SharePreviewer {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private seq = 0;

  constructor(
    private readonly onPreview: (p: SharePreview | null, error: string | null) => void,
    private readonly delayMs = 300,
  ) {}

  set(text: string): void {
    const mine = ++this.seq;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    if (!text.trim()) {
      this.onPreview(null, null);
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      providerApi.previewProviderShare(text).then(
        (p) => mine === this.seq && this.onPreview(p as SharePreview, null),
        (e) => mine === this.seq && this.onPreview(null, errorText(e)),
      );
    }, this.delayMs);
  }

  /** Stops a waiting preview and ignores any that is under way. */
  cancel(): void {
    this.seq++;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}

export interface ShareImport {
  share: string;
  preview: SharePreview;
  name: string;
  endpoint: string;
  model: string;
  protocol: Protocol;
}

export async function importShare(s: ShareImport, fb: Feedback = feedback()): Promise<boolean> {
  const imported = async () => {
    if (s.preview.bundle) {
      const made = await providerApi.importProviderBundle(s.share.trim());
      fb.message.success(`已导入 ${Array.isArray(made) ? made.length : 0} 个供应商`);
    } else {
      const made = await providerApi.importProviderShare(s.share.trim(), s.name, s.endpoint, s.model, s.protocol);
      fb.message.success(`已导入供应商「${made?.name ?? s.name}」`);
    }
  };
  if (!(await shown(imported, fb))) return false;
  await reloadProviders(fb);
  return true;
}

export const testShare = (s: Omit<ShareImport, 'preview' | 'name'>, fb: Feedback = feedback()) =>
  startTest((requestId) => providerApi.testProviderShare(s.share.trim(), s.endpoint, s.model, s.protocol, requestId), fb);

/** A provider's stored unit price, or null when none is set. */
export const readPrice = (providerId: number) => usageApi.getUsagePrice(providerId).then((p) => p || null);

export const usageSummary = () => usageApi.getUsageSummary(null);

const quietly = <T>(p: Promise<T | null>, fallback: T) => p.then((v) => v ?? fallback, () => fallback);

/** The narrator's stored voice and style, and the voices to choose from (none while the voices switch of lib/features is off). */
export const narratorVoices = () => (features.voices ? quietly(aiApi.listTtsVoices(), []) : Promise.resolve([]));
export const narratorSetting = (key: string) => quietly(configApi.getConfig(key), '');

/** Stores one narrator setting; a failure is shown. */
export function storeNarratorSetting(key: string, value: string, fb: Feedback = feedback()): void {
  configApi.setConfig(key, value).catch((e) => fb.message.error(errorText(e)));
}
