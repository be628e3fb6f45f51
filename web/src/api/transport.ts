// The one channel to the back end. Inside the desktop web view commands go
// through its script message handler; anywhere else (headless mode, browser
// tests) through the loopback HTTP channel of `scrivane --headless`.

export type EventHandler = (payload: unknown) => void;

export interface InvokeOptions {
  /** The request outlives the page (a save started while the page goes away). */
  keepalive?: boolean;
  /**
   * For a long list reply: called once with the elements read so far, when
   * at least FIRST_ELEMENTS of them have arrived and more bytes are still on
   * their way. The promise still resolves with the whole list.
   */
  onFirst?: (items: unknown[]) => void;
}

/** How many elements of a list reply make a first part worth showing. */
export const FIRST_ELEMENTS = 200;

export interface Transport {
  /** Resolves with the command's result; rejects with exactly what the back end rejected with. */
  invoke(cmd: string, args: Record<string, unknown>, options?: InvokeOptions): Promise<unknown>;
  /** Registers a listener; resolves with the function that removes it. */
  listen(event: string, handler: EventHandler): Promise<() => void>;
}

/** Listeners per event name, shared by both channels. */
export class EventRouter {
  private readonly listeners = new Map<string, Set<EventHandler>>();

  add(event: string, handler: EventHandler): () => void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    // Wrapped so that one function registered twice is two listeners.
    const entry: EventHandler = (p) => handler(p);
    set.add(entry);
    return () => {
      set!.delete(entry);
    };
  }

  dispatch(event: string, payload: unknown): void {
    const set = this.listeners.get(event);
    if (!set) return;
    for (const h of [...set]) {
      try {
        h(payload);
      } catch (e) {
        console.error(`listener of ${event} failed`, e);
      }
    }
  }
}

interface ScrivaneBridge {
  postMessage(message: { id: number; cmd: string; args: Record<string, unknown> }): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { scrivane?: ScrivaneBridge } };
    __scrivane_reply?: (id: number, ok: boolean, value: unknown) => void;
    __scrivane_reply_part?: (id: number, text: string, last: boolean) => void;
    __scrivane_event?: (name: string, payload: unknown) => void;
    __scrivaneEarly?: EarlyRequest[];
  }
}

/** Drops members whose value is undefined, so that "left out" really is left out. */
export function compactArgs(args: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(args)) if (v !== undefined) out[k] = v;
  return out;
}

export function createBridgeTransport(win: Window, bridge: ScrivaneBridge): Transport {
  type Pending = {
    resolve: (v: unknown) => void;
    reject: (e: unknown) => void;
    onFirst?: (items: unknown[]) => void;
    reader?: ReplyReader;
  };
  const pending = new Map<number, Pending>();
  const router = new EventRouter();
  // From a random start: an answer the shell sends for the page before a
  // reload must not settle a call of this one that has the same number.
  let nextId = 1 + Math.floor(Math.random() * 2 ** 40);
  win.__scrivane_reply = (id, ok, value) => {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(value === undefined ? null : value);
    else p.reject(value);
  };
  // A long answer comes in parts, each its own task, read as they come.
  win.__scrivane_reply_part = (id, text, last) => {
    const p = pending.get(id);
    if (!p) return;
    const reader = (p.reader ??= new ReplyReader());
    // Given only once more text has come after them, as on the channel.
    if (p.onFirst) offerFirst(reader, p.onFirst, () => (p.onFirst = undefined));
    reader.pushText(text);
    if (!last) return;
    pending.delete(id);
    try {
      p.resolve(settle({ value: reader.finish(), head: reader.head }));
    } catch (e) {
      p.reject(e);
    }
  };
  win.__scrivane_event = (name, payload) => router.dispatch(name, payload);
  return {
    invoke(cmd, args, options) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject, onFirst: options?.onFirst });
        try {
          bridge.postMessage({ id, cmd, args: compactArgs(args) });
        } catch (e) {
          pending.delete(id);
          reject(e instanceof Error ? e.message : String(e));
        }
      });
    },
    listen(event, handler) {
      return Promise.resolve(router.add(event, handler));
    },
  };
}

const TOKEN_KEY = 'scrivane.token';

/**
 * The headless channel's token: taken from "?token=" once, then kept in the
 * tab's session storage so that reloads work; the address bar loses it.
 */
export function takeToken(win: Window): string {
  let fromUrl: string | null;
  try {
    fromUrl = new URLSearchParams(win.location.search).get('token');
  } catch {
    fromUrl = null;
  }
  if (fromUrl) {
    try {
      win.sessionStorage.setItem(TOKEN_KEY, fromUrl);
    } catch {
      /* storage off: the token lives only in this page */
    }
    try {
      const url = new URL(win.location.href);
      url.searchParams.delete('token');
      win.history.replaceState(win.history.state, '', url.pathname + url.search + url.hash);
    } catch {
      /* keep the address as it is */
    }
    return fromUrl;
  }
  try {
    return win.sessionStorage.getItem(TOKEN_KEY) ?? '';
  } catch {
    return '';
  }
}

/** The headless channel's token as the tab keeps it (empty inside the desktop web view). */
export function channelToken(win: Window): string {
  try {
    return win.sessionStorage.getItem(TOKEN_KEY) ?? '';
  } catch {
    return '';
  }
}

type FetchLike = (
  input: string,
  init: { method: string; headers: Record<string, string>; body: string; keepalive?: boolean },
) => Promise<{
  status: number;
  text(): Promise<string>;
  body?: ReadableStream<Uint8Array> | null;
  headers?: { get(name: string): string | null };
}>;

const UNREADABLE = Symbol('unreadable');
const LIST_HEAD = '{"ok":true,"data":[';
const LIST_HEAD_BYTES = new TextEncoder().encode(LIST_HEAD);
const BACKSLASH = 92;

/** How many backslashes stand right before `end` in `s`, none before `from` counted. */
function slashesBefore(s: string, end: number, from: number): number {
  let k = end - 1;
  while (k >= from && s.charCodeAt(k) === BACKSLASH) k--;
  return end - 1 - k;
}

/**
 * Reads a command reply as its bytes arrive. A successful list reply (the
 * chapter list of a long work is tens of megabytes) is decoded chunk by chunk
 * and each element parsed once it is complete, straight from the chunk it
 * lies in, so that by the last byte little work is left and no copy of the
 * whole text is ever made; any other reply keeps its bytes and is decoded and
 * parsed once at the end. Returns UNREADABLE for text that is no JSON reply,
 * with `head` holding its start.
 */
export class ReplyReader {
  private readonly decoder = new TextDecoder();
  head = '';
  // Whether the reply is a list read element by element; null until its start is known.
  private listed: boolean | null = null;
  // Until then, and for a reply that is no list, what has come: bytes, or texts from the bridge.
  private bytes: Uint8Array[] = [];
  private texts: string[] = [];
  private readonly items: unknown[] = [];
  // The scan of the list, carried from one chunk to the next: the current
  // element's text in earlier chunks, the nesting, whether it is inside a
  // string and how many backslashes ended the last chunk there.
  private parts: string[] = [];
  private depth = 0;
  private quoted = false;
  private slashes = 0;
  private closed = false;
  private broken = false;
  // What follows the list's closing bracket.
  private tail = '';

  push(bytes: Uint8Array): void {
    if (this.listed === null) {
      // Mostly the first chunk alone tells.
      this.bytes.push(bytes);
      const start = joinBytes(this.bytes);
      const head = LIST_HEAD_BYTES.subarray(0, start.length);
      if (!head.every((b, i) => start[i] === b)) this.listed = false;
      else if (start.length < LIST_HEAD_BYTES.length) return;
      else this.listed = true;
      this.bytes = [start];
      if (!this.listed) return;
      this.bytes = [];
      this.take(this.decoder.decode(start, { stream: true }), LIST_HEAD.length);
    } else if (this.listed) {
      this.take(this.decoder.decode(bytes, { stream: true }));
    } else {
      this.bytes.push(bytes);
    }
  }

  pushText(text: string): void {
    if (this.listed === null) {
      this.texts.push(text);
      const start = this.texts.join('');
      if (!start.startsWith(LIST_HEAD.slice(0, start.length))) this.listed = false;
      else if (start.length < LIST_HEAD.length) return;
      else this.listed = true;
      this.texts = [start];
      if (!this.listed) return;
      this.texts = [];
      this.take(start, LIST_HEAD.length);
    } else if (this.listed) {
      this.take(text);
    } else {
      this.texts.push(text);
    }
  }

  /** The list's elements read so far, once it is known to be a list reply with no fault yet. */
  elements(): readonly unknown[] | null {
    return this.listed && !this.broken ? this.items : null;
  }

  finish(): unknown {
    if (this.listed) {
      this.take(this.decoder.decode());
      if (this.broken || !this.closed || this.tail.trim() !== '}') return UNREADABLE;
      return { ok: true, data: this.items };
    }
    const text = this.texts.join('') + new TextDecoder().decode(joinBytes(this.bytes));
    this.head = text.slice(0, 200);
    try {
      return JSON.parse(text);
    } catch {
      return UNREADABLE;
    }
  }

  private take(chunk: string, from = 0) {
    if (this.head.length < 200) this.head += chunk.slice(0, 200 - this.head.length);
    if (this.closed) this.tail += chunk;
    else if (!this.broken) this.scan(chunk, from);
  }

  private element(piece: string): boolean {
    // "[]": no element before the closing bracket.
    if (this.items.length === 0 && this.closed && piece.trim() === '') return true;
    try {
      this.items.push(JSON.parse(piece));
      return true;
    } catch {
      return false;
    }
  }

  /** The element that ends at `end` of chunk `s`, its text from `start` there and from the chunks before. */
  private ended(s: string, start: number, end: number): boolean {
    let piece = s.slice(start, end);
    if (this.parts.length) {
      this.parts.push(piece);
      piece = this.parts.join('');
      this.parts = [];
    }
    return this.element(piece);
  }

  private scan(s: string, from: number) {
    let start = from;
    let i = from;
    const n = s.length;
    while (i < n) {
      if (this.quoted) {
        // On to the closing quote: one not escaped by an odd run of backslashes,
        // which may have begun in the chunk before.
        const q = s.indexOf('"', i);
        if (q < 0) {
          const run = slashesBefore(s, n, i);
          this.slashes = run === n && i === 0 ? this.slashes + run : run;
          break;
        }
        let run = slashesBefore(s, q, i);
        if (run === q && i === 0) run += this.slashes;
        this.slashes = 0;
        if (run % 2 === 0) this.quoted = false;
        i = q + 1;
        continue;
      }
      const c = s.charCodeAt(i);
      if (c === 34) {
        this.quoted = true;
        this.slashes = 0;
      } else if (c === 123 || c === 91) {
        this.depth++;
      } else if (c === 125 || c === 93) {
        if (this.depth === 0) {
          this.closed = true;
          if (c !== 93 || !this.ended(s, start, i)) {
            this.broken = true;
            return;
          }
          this.tail = s.slice(i + 1);
          return;
        }
        this.depth--;
      } else if (c === 44 && this.depth === 0) {
        if (!this.ended(s, start, i)) {
          this.broken = true;
          return;
        }
        start = i + 1;
      }
      i++;
    }
    // The unfinished element waits for the next chunk: a view of this one, not a copy.
    if (start < n) this.parts.push(s.slice(start));
  }
}

/** The chunks as one array (the one chunk itself when there is only one). */
function joinBytes(chunks: Uint8Array[]): Uint8Array {
  if (chunks.length === 1) return chunks[0];
  const all = new Uint8Array(chunks.reduce((n, b) => n + b.length, 0));
  let at = 0;
  for (const b of chunks) {
    all.set(b, at);
    at += b.length;
  }
  return all;
}

// Longest stretch of reading before the page gets its turn.
const SLICE_MS = 8;

/** Resolves after the tasks queued so far (a render, an input event) have run. */
function yieldToPage(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof MessageChannel === 'undefined') {
      setTimeout(resolve, 0);
      return;
    }
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Hands `give` the list's elements read so far once there are enough of them; `given` marks it done. */
function offerFirst(reader: ReplyReader, give: (items: unknown[]) => void, given: () => void) {
  const items = reader.elements();
  if (!items || items.length < FIRST_ELEMENTS) return;
  given();
  try {
    give(items.slice());
  } catch (e) {
    console.error('the first part of a list could not be shown', e);
  }
}

/** A reply {ok, data|error} as read: its data, or its error thrown. */
function settle(reply: { value: unknown; head: string }): unknown {
  if (reply.value === UNREADABLE) throw `后端回复无法解析：${reply.head}`;
  const r = reply.value as { ok?: unknown; data?: unknown; error?: unknown };
  if (r && r.ok === true) return r.data === undefined ? null : r.data;
  throw r && typeof r === 'object' && 'error' in r ? r.error : JSON.stringify(reply.value);
}

async function readReply(
  res: { text(): Promise<string>; body?: ReadableStream<Uint8Array> | null },
  onFirst?: (items: unknown[]) => void,
): Promise<{ value: unknown; head: string }> {
  if (!res.body || typeof TextDecoder === 'undefined') {
    const text = await res.text();
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      value = UNREADABLE;
    }
    return { value, head: text.slice(0, 200) };
  }
  const reader = new ReplyReader();
  const stream = res.body.getReader();
  let first = onFirst;
  // Bytes already received resolve each read at once, so a long reply would
  // be read in one task; the page gets its turn (a frame, a key) between slices.
  let since = performance.now();
  for (;;) {
    const { done, value } = await stream.read();
    if (done) break;
    if (performance.now() - since > SLICE_MS) {
      await yieldToPage();
      since = performance.now();
    }
    // Given only once more bytes have come after them: a list that arrives
    // in one go has no first part.
    if (first) offerFirst(reader, first, () => (first = undefined));
    reader.push(value);
  }
  return { value: reader.finish(), head: reader.head };
}

interface EventSourceLike {
  onmessage: ((ev: { data: string }) => void) | null;
  close(): void;
}

// Bytes of keep-alive bodies the browser lets one page have in flight.
const KEEPALIVE_LIMIT = 64 * 1024;
// How long an answer waits for the events numbered before it; only a broken
// event stream leaves them out for that long.
export const EVENTS_CATCH_UP_MS = 2000;

/**
 * A command the page's HTML sent before its script arrived (index.html): the
 * request's body, and its answer, or null when it could not be sent.
 */
export interface EarlyRequest {
  body: string;
  reply: Promise<Awaited<ReturnType<FetchLike>> | null>;
}

export interface HttpTransportOptions {
  token: string;
  base?: string;
  fetch?: FetchLike;
  eventSource?: (url: string) => EventSourceLike;
  /** Taken by the first call with the same body; one that was refused is sent again. */
  early?: EarlyRequest[];
}

export function createHttpTransport(opts: HttpTransportOptions): Transport {
  const base = opts.base ?? '';
  const doFetch: FetchLike = opts.fetch ?? ((input, init) => fetch(input, init));
  const openEvents = opts.eventSource ?? ((url: string) => new EventSource(url) as unknown as EventSourceLike);
  const router = new EventRouter();
  const early = [...(opts.early ?? [])];
  const earlyReply = async (body: string) => {
    const i = early.findIndex((e) => e.body === body);
    if (i < 0) return null;
    const [sent] = early.splice(i, 1);
    const res = await sent.reply.catch(() => null);
    return res && res.status === 200 ? res : null;
  };
  let source: EventSourceLike | null = null;
  // Answers and events come on two connections: an answer names the last
  // event emitted before it, and a failed one is given out only once that
  // event (a stream's last piece, say) has been dispatched. Only once the
  // stream has said where it starts: one that never opened holds nothing back.
  let seen = 0;
  let streaming = false;
  let waiting: Array<{ seq: number; go: () => void }> = [];
  const caughtUp = (seq: number) =>
    seq <= seen || !streaming
      ? Promise.resolve()
      : new Promise<void>((go) => {
          const timer = setTimeout(go, EVENTS_CATCH_UP_MS);
          waiting.push({
            seq,
            go: () => {
              clearTimeout(timer);
              go();
            },
          });
        });

  const ensureEvents = () => {
    if (source) return;
    const src = openEvents(`${base}/__scrivane/events?token=${encodeURIComponent(opts.token)}`);
    source = src;
    src.onmessage = (ev) => {
      let msg: unknown;
      try {
        msg = JSON.parse(ev.data);
      } catch {
        return;
      }
      if (!msg || typeof msg !== 'object') return;
      const m = msg as { event?: unknown; payload?: unknown; seq?: unknown };
      if (typeof m.event === 'string') router.dispatch(m.event, m.payload ?? null);
      if (typeof m.seq === 'number') streaming = true;
      if (typeof m.seq === 'number' && m.seq > seen) {
        seen = m.seq;
        const due = waiting.filter((w) => w.seq <= seen);
        waiting = waiting.filter((w) => w.seq > seen);
        for (const w of due) w.go();
      }
    };
  };

  return {
    async invoke(cmd, args, options) {
      let res;
      try {
        const body = JSON.stringify({ cmd, args: compactArgs(args) });
        res = (early.length ? await earlyReply(body) : null) ?? await doFetch(`${base}/__scrivane/invoke`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Scrivane-Token': opts.token },
          body,
          // The browser refuses keep-alive bodies over 64 KiB; a longer one goes as a plain request, sent at once all the same.
          ...(options?.keepalive && body.length * 3 <= KEEPALIVE_LIMIT ? { keepalive: true } : {}),
        });
      } catch (e) {
        throw `无法连接后端：${e instanceof Error ? e.message : String(e)}`;
      }
      if (res.status !== 200) throw `后端拒绝了请求（HTTP ${res.status}）：${await res.text()}`;
      let reply: { value: unknown; head: string };
      try {
        reply = await readReply(res, options?.onFirst);
      } catch (e) {
        throw `无法连接后端：${e instanceof Error ? e.message : String(e)}`;
      }
      // A failure is what can overtake its stream's last pieces (a stream cut
      // off mid-way): only a failed answer waits, so a busy stream of
      // progress events slows no successful one.
      if ((reply.value as { ok?: unknown } | null)?.ok === false)
        await caughtUp(Number(res.headers?.get('X-Scrivane-Events') ?? 0) || 0);
      return settle(reply);
    },
    listen(event, handler) {
      ensureEvents();
      return Promise.resolve(router.add(event, handler));
    },
  };
}

export function createDefaultTransport(win: Window): Transport {
  const bridge = win.webkit?.messageHandlers?.scrivane;
  if (bridge) return createBridgeTransport(win, bridge);
  const early = win.__scrivaneEarly;
  delete win.__scrivaneEarly;
  return createHttpTransport({ token: takeToken(win), early });
}

/** True inside the desktop web view; false in headless mode and in a plain browser. */
export function hasDesktopBridge(): boolean {
  return typeof window !== 'undefined' && !!window.webkit?.messageHandlers?.scrivane;
}
