import type { InvokeOptions, Transport } from '../api/transport';
import type { ConfirmOptions, Feedback } from '../lib/feedback';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
  /** Present only when the caller gave options. */
  options?: InvokeOptions;
}

type Handler = (args: Record<string, unknown>, options?: InvokeOptions) => unknown;

/**
 * A scripted back end: each command name maps to a handler whose return
 * value (or returned promise) is the answer; a thrown value is the rejection.
 */
export function fakeTransport(handlers: Record<string, Handler> = {}) {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const transport: Transport = {
    invoke(cmd, args, options) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)), ...(options ? { options } : {}) });
      const h = handlers[cmd];
      if (!h) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(h(args, options));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return Promise.resolve(() => set!.delete(handler));
    },
  };
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload));
  return { transport, calls, handlers, emit };
}

/** A promise whose settling the test controls. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A recorder standing in for the UI library's messages and dialogs. */
export function recordingFeedback() {
  const messages: Array<[string, unknown]> = [];
  const confirms: ConfirmOptions[] = [];
  const log = (level: string) => (c: unknown) => {
    messages.push([level, c]);
  };
  return {
    messages,
    confirms,
    feedback: {
      message: {
        success: log('success'),
        error: log('error'),
        warning: log('warning'),
        info: log('info'),
        loading: (c: unknown) => {
          messages.push(['loading', c]);
          return () => {};
        },
      },
      confirm: (o: ConfirmOptions) => {
        confirms.push(o);
      },
    } satisfies Feedback,
  };
}

/** An in-memory local storage; `broken` makes every call throw. */
export function memoryStorage(initial: Record<string, string> = {}, broken = false): Storage {
  const data = new Map(Object.entries(initial));
  const guard = () => {
    if (broken) throw new Error('storage off');
  };
  return {
    get length() {
      return data.size;
    },
    clear: () => (guard(), data.clear()),
    getItem: (k) => (guard(), data.has(k) ? data.get(k)! : null),
    key: (i) => [...data.keys()][i] ?? null,
    removeItem: (k) => (guard(), void data.delete(k)),
    setItem: (k, v) => (guard(), void data.set(k, String(v))),
  };
}
