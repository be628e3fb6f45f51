// How a rejected command becomes what the user sees.
import { feedback, type Feedback } from '../lib/feedback';

export interface NormalizedError {
  code: string;
  message: string;
  kind?: string;
}

function asText(v: unknown): string {
  if (typeof v === 'string') return v;
  if (v instanceof Error) return v.message;
  if (v === undefined) return 'undefined';
  try {
    const s = JSON.stringify(v);
    if (s !== undefined) return s;
  } catch {
    /* fall through */
  }
  return String(v);
}

export function normalizeError(error: unknown): NormalizedError {
  if (error !== null && typeof error === 'object' && 'message' in error) {
    const e = error as { code?: unknown; message?: unknown; kind?: unknown };
    const out: NormalizedError = {
      code: typeof e.code === 'string' ? e.code : 'UNKNOWN',
      message: typeof e.message === 'string' ? e.message : asText(e.message),
    };
    if (typeof e.kind === 'string') out.kind = e.kind;
    return out;
  }
  const text = asText(error);
  try {
    const parsed = JSON.parse(text) as unknown;
    if (parsed !== null && typeof parsed === 'object') {
      const p = parsed as { code?: unknown; message?: unknown; kind?: unknown };
      if (typeof p.code === 'string' && p.code && typeof p.message === 'string' && p.message) {
        const out: NormalizedError = { code: p.code, message: p.message };
        if (typeof p.kind === 'string') out.kind = p.kind;
        return out;
      }
    }
  } catch {
    /* not JSON */
  }
  return { code: 'UNKNOWN', message: text };
}

const PREFIXES: Record<string, string> = {
  INVALID_INPUT: '参数无效: ',
  NOT_FOUND: '未找到: ',
};

// A model reply that could not be read even after the repair request: the
// writer can only ask again or ask another model.
const UNREADABLE_REPLY = '解析失败（已修复重试）';
const UNREADABLE_REPLY_HINT = '（可重试；多次失败请到 设置 → AI 供应商 换一个模型）';

export function errorText(error: unknown): string {
  const n = normalizeError(error);
  const prefix = PREFIXES[n.code];
  const text = prefix && n.message.startsWith(prefix) ? n.message.slice(prefix.length) : n.message;
  return text.includes(UNREADABLE_REPLY) ? text + UNREADABLE_REPLY_HINT : text;
}

/**
 * Runs `action`; its failure shows as an error message through `message`.
 * `settle` runs last either way (a busy flag cleared).
 */
export async function reportFailure(
  message: Pick<Feedback['message'], 'error'>,
  action: () => Promise<void>,
  settle: () => void,
): Promise<void> {
  try {
    await action();
  } catch (e) {
    message.error(errorText(e));
  } finally {
    settle();
  }
}

export function errorCode(error: unknown): string {
  return normalizeError(error).code;
}

export function isCancelled(error: unknown): boolean {
  return errorCode(error) === 'CANCELLED';
}

const PROVIDER_LABELS: Record<string, string> = { chat: '聊天', image: '生图', video: '视频' };

export function providerLabel(kind: string | undefined): string {
  return (kind && PROVIDER_LABELS[kind]) || 'AI';
}

export type Navigate = (to: string, options?: { state?: unknown }) => void;

/** Runs `work`; a failure is shown as its text. Resolves to its value, or null when it failed. */
export async function shownValue<T>(work: () => Promise<T>, fb: Feedback = feedback()): Promise<T | null> {
  try {
    return await work();
  } catch (e) {
    fb.message.error(errorText(e));
    return null;
  }
}

/** Runs `work`; a failure is shown as its text. Resolves true when it went through. */
export async function shown(work: () => Promise<unknown>, fb: Feedback = feedback()): Promise<boolean> {
  const done = await shownValue(async () => {
    await work();
    return true;
  }, fb);
  return done ?? false;
}

/** With no current work, says so and goes to the library, where one is chosen or made. */
export function needsWork<T>(project: T | null, navigate: Navigate, fb: Feedback = feedback()): project is null {
  if (project) return false;
  fb.message.warning('请先在书架选择或新建作品');
  navigate('/library');
  return true;
}

/** Offers the way to the settings when a provider is missing; true when it took the error. */
export function handleProviderNotConfigured(
  error: unknown,
  navigate: Navigate,
  fb: Feedback = feedback(),
): boolean {
  const n = normalizeError(error);
  if (n.code !== 'PROVIDER_NOT_CONFIGURED') return false;
  fb.confirm({
    title: `尚未配置${providerLabel(n.kind)}供应商`,
    content: errorText(n),
    okText: '前往配置',
    cancelText: '稍后',
    onOk: () => navigate('/settings', { state: { providerKind: n.kind ?? '' } }),
  });
  return true;
}

/** Offers the way to the story bible when characters lack a voice; true when it took the error. */
export function handleVoiceNotConfigured(
  error: unknown,
  navigate: Navigate,
  fb: Feedback = feedback(),
  /** Offered as "仍用默认音色配音" where dubbing with the fallback voice makes sense. */
  dubAnyway?: () => unknown,
): boolean {
  const n = normalizeError(error);
  if (n.code !== 'VOICE_NOT_CONFIGURED') return false;
  fb.confirm({
    title: '部分角色未配置音色',
    content: errorText(n),
    okText: '前往设定集配置',
    cancelText: '稍后',
    onOk: () => navigate('/story-bible'),
    extra: dubAnyway ? { text: '仍用默认音色配音', onClick: dubAnyway } : undefined,
  });
  return true;
}

/** The error toast every page shows for a failed command. */
export function showError(error: unknown, fb: Feedback = feedback()): void {
  fb.message.error(errorText(error));
}
