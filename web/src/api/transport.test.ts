import { describe, expect, it, vi } from 'vitest';
import { createBridgeTransport, createHttpTransport, EVENTS_CATCH_UP_MS, FIRST_ELEMENTS, takeToken } from './transport';
import { memoryStorage } from '../test/fakeTransport';

function fakeFetch(status: number, body: string) {
  const sent: Array<{ url: string; headers: Record<string, string>; body: unknown }> = [];
  const f = async (url: string, init: { headers: Record<string, string>; body: string }) => {
    sent.push({ url, headers: init.headers, body: JSON.parse(init.body) });
    return { status, text: async () => body };
  };
  return { f, sent };
}

describe('headless channel', () => {
  it('asks for keep-alive only when told and only for a body the browser takes so', async () => {
    const seen: Array<boolean | undefined> = [];
    const f = async (_url: string, init: { body: string; keepalive?: boolean }) => {
      seen.push(init.keepalive);
      return { status: 200, text: async () => '{"ok":true,"data":null}' };
    };
    const t = createHttpTransport({ token: 't', fetch: f });
    await t.invoke('update_chapter', { content: '短' }, { keepalive: true });
    await t.invoke('update_chapter', { content: '长'.repeat(30_000) }, { keepalive: true });
    await t.invoke('update_chapter', { content: '短' });
    expect(seen).toEqual([true, undefined, undefined]);
  });

  it('sends the token and the command, leaving out undefined arguments', async () => {
    const { f, sent } = fakeFetch(200, '{"ok":true,"data":[1]}');
    const t = createHttpTransport({ token: 'tok', fetch: f });
    await expect(t.invoke('list_projects', { search: undefined, id: 3, empty: null })).resolves.toEqual([1]);
    expect(sent).toEqual([
      {
        url: '/__scrivane/invoke',
        headers: { 'Content-Type': 'application/json', 'X-Scrivane-Token': 'tok' },
        body: { cmd: 'list_projects', args: { id: 3, empty: null } },
      },
    ]);
  });

  it('takes the answer of a request sent before the script came, once, for the same command only', async () => {
    const { f, sent } = fakeFetch(200, '{"ok":true,"data":["sent"]}');
    const body = JSON.stringify({ cmd: 'list_projects', args: {} });
    const answer = (status: number, text: string) => Promise.resolve({ status, text: async () => text });
    const t = createHttpTransport({ token: 't', fetch: f, early: [{ body, reply: answer(200, '{"ok":true,"data":["early"]}') }] });
    await expect(t.invoke('list_projects', { search: 'x' })).resolves.toEqual(['sent']);
    await expect(t.invoke('list_projects', {})).resolves.toEqual(['early']);
    await expect(t.invoke('list_projects', {})).resolves.toEqual(['sent']);
    expect(sent).toHaveLength(2);
    // One that was refused, or could not be sent, is sent again.
    for (const reply of [answer(401, 'missing or wrong token'), Promise.resolve(null)]) {
      const again = fakeFetch(200, '{"ok":true,"data":["sent"]}');
      const u = createHttpTransport({ token: 't', fetch: again.f, early: [{ body, reply }] });
      await expect(u.invoke('list_projects', {})).resolves.toEqual(['sent']);
      expect(again.sent).toHaveLength(1);
    }
  });

  it.each([
    ['a result of null', 200, '{"ok":true,"data":null}', { resolves: null }],
    ['a result left out', 200, '{"ok":true}', { resolves: null }],
    ['a command error', 200, '{"ok":false,"error":{"code":"NOT_FOUND","message":"未找到: x"}}', { rejects: { code: 'NOT_FOUND', message: '未找到: x' } }],
    ['a dispatcher text', 200, '{"ok":false,"error":"Command nope not found"}', { rejects: 'Command nope not found' }],
  ])('%s', async (_, status, body, expected) => {
    const t = createHttpTransport({ token: 't', fetch: fakeFetch(status, body).f });
    const p = t.invoke('x', {});
    if ('resolves' in expected) await expect(p).resolves.toEqual(expected.resolves);
    else await expect(p).rejects.toEqual(expected.rejects);
  });

  it.each([
    ['a refused token', 401, 'missing or wrong token', /HTTP 401/],
    ['a foreign origin', 403, 'forbidden', /HTTP 403/],
    ['a reply that is no JSON', 200, '<html>', /无法解析/],
  ])('%s rejects with a text', async (_, status, body, re) => {
    const t = createHttpTransport({ token: 't', fetch: fakeFetch(status, body).f });
    await expect(t.invoke('x', {})).rejects.toMatch(re);
  });

  it('a network failure rejects with a text', async () => {
    const t = createHttpTransport({
      token: 't',
      fetch: async () => {
        throw new TypeError('Failed to fetch');
      },
    });
    await expect(t.invoke('x', {})).rejects.toBe('无法连接后端：Failed to fetch');
  });

  it('events arrive through one stream and reach only their listeners', async () => {
    const opened: Array<{ url: string; src: { onmessage: ((e: { data: string }) => void) | null; close(): void } }> = [];
    const t = createHttpTransport({
      token: 'a b',
      fetch: fakeFetch(200, '{}').f,
      eventSource: (url) => {
        const src = { onmessage: null, close() {} };
        opened.push({ url, src });
        return src;
      },
    });
    const got: unknown[] = [];
    const un = await t.listen('ai://stream', (p) => got.push(p));
    await t.listen('film://progress', () => got.push('wrong'));
    expect(opened.map((o) => o.url)).toEqual(['/__scrivane/events?token=a%20b']);
    const send = (data: string) => opened[0].src.onmessage!({ data });
    send('{"event":"ai://stream","payload":{"kind":"delta","text":"甲"}}');
    send('not json');
    send('{"event":"close-requested"}');
    un();
    send('{"event":"ai://stream","payload":{"kind":"done","text":""}}');
    expect(got).toEqual([{ kind: 'delta', text: '甲' }]);
  });
});

describe('answers after their events', () => {
  const withEvents = (seq: string, body = '{"ok":false,"error":"中断"}') => {
    const opened: Array<{ onmessage: ((e: { data: string }) => void) | null; close(): void }> = [];
    const t = createHttpTransport({
      token: 't',
      fetch: async () => ({
        status: 200,
        text: async () => body,
        headers: { get: (name: string) => (name === 'X-Scrivane-Events' ? seq : null) },
      }),
      eventSource: () => {
        const src = { onmessage: null, close() {} };
        opened.push(src);
        return src;
      },
    });
    return { t, send: (data: string) => opened[0].onmessage!({ data }) };
  };

  it('a failed answer is given out only once the events before it are dispatched; a success at once', async () => {
    const { t, send } = withEvents('3');
    const order: string[] = [];
    await t.listen('ai://chapter-stream', (p) => order.push((p as { text: string }).text));
    send('{"seq":1}');
    const answer = t.invoke('generate_chapter_stream', {}).catch((e) => order.push(`answer ${e}`));
    send('{"event":"ai://chapter-stream","payload":{"kind":"delta","text":"你好"},"seq":2}');
    await new Promise((r) => setTimeout(r, 20));
    expect(order).toEqual(['你好']);
    send('{"event":"ai://chapter-stream","payload":{"kind":"error","text":"中断"},"seq":3}');
    await answer;
    expect(order).toEqual(['你好', '中断', 'answer 中断']);

    const ok = withEvents('9', '{"ok":true,"data":"done"}');
    await ok.t.listen('ai://chapter-stream', () => {});
    ok.send('{"seq":1}');
    await expect(ok.t.invoke('x', {})).resolves.toBe('done');
  });

  it('a stream that never brings them holds an answer back only so long', async () => {
    vi.useFakeTimers();
    try {
      const { t, send } = withEvents('5');
      await t.listen('ai://chapter-stream', () => {});
      // A stream that never opened holds nothing back.
      await expect(t.invoke('x', {})).rejects.toBe('中断');
      send('{"seq":1}');
      let done = false;
      const answer = t.invoke('x', {}).catch(() => (done = true));
      await vi.advanceTimersByTimeAsync(EVENTS_CATCH_UP_MS - 10);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(20);
      await answer;
      expect(done).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('desktop bridge', () => {
  it('answers each call by its id, in any order, and routes events', async () => {
    const win = {} as Window;
    const posted: Array<{ id: number; cmd: string; args: Record<string, unknown> }> = [];
    const t = createBridgeTransport(win, { postMessage: (m) => posted.push(m) });
    const a = t.invoke('get_config', { key: 'onboarded', skip: undefined });
    const b = t.invoke('get_project', { id: 9 });
    expect(posted.map((p) => [p.cmd, p.args])).toEqual([
      ['get_config', { key: 'onboarded' }],
      ['get_project', { id: 9 }],
    ]);
    win.__scrivane_reply!(posted[1].id, false, { code: 'NOT_FOUND', message: '未找到: 9' });
    win.__scrivane_reply!(posted[0].id, true, 'true');
    win.__scrivane_reply!(12345, true, 'stray');
    await expect(a).resolves.toBe('true');
    await expect(b).rejects.toEqual({ code: 'NOT_FOUND', message: '未找到: 9' });

    const got: unknown[] = [];
    await t.listen('close-requested', (p) => got.push(p));
    win.__scrivane_event!('close-requested', null);
    win.__scrivane_event!('other', 1);
    expect(got).toEqual([null]);
  });

  it("an answer meant for the page before a reload does not settle the new page's call", async () => {
    const win = {} as Window;
    const posted: Array<{ id: number }> = [];
    const bridge = { postMessage: (m: { id: number }) => posted.push(m) };
    void createBridgeTransport(win, bridge).invoke('list_chapters', { projectId: 3 });
    const fresh = createBridgeTransport(win, bridge).invoke('get_config', { key: 'theme' });
    expect(posted[1].id).not.toBe(posted[0].id);
    win.__scrivane_reply!(posted[0].id, true, [{ id: 1 }]);
    win.__scrivane_reply!(posted[1].id, true, 'dark');
    await expect(fresh).resolves.toBe('dark');
  });

  it('reads a long answer from its parts, with its first part early, and its errors', async () => {
    const win = {} as Window;
    const posted: Array<{ id: number }> = [];
    const t = createBridgeTransport(win, { postMessage: (m) => posted.push(m) });
    const many = Array.from({ length: FIRST_ELEMENTS + 50 }, (_, i) => ({ id: i + 1, content: '雾港"夜"\\' }));
    const send = (id: number, text: string, size: number) => {
      for (let i = 0; i < text.length; i += size) win.__scrivane_reply_part!(id, text.slice(i, i + size), i + size >= text.length);
    };
    const firsts: unknown[][] = [];
    const list = t.invoke('list_chapters', { projectId: 3 }, { onFirst: (items) => firsts.push(items) });
    const failed = t.invoke('get_chapter', { id: 1 });
    const broken = t.invoke('list_chapters', { projectId: 4 });
    send(posted[0].id, JSON.stringify({ ok: true, data: many }), 1000);
    send(posted[1].id, '{"ok":false,"error":{"code":"NOT_FOUND","message":"未找到"}}', 7);
    send(posted[2].id, '{"ok":true,"data":[{"a":1},{"a"', 5);
    win.__scrivane_reply_part!(999, '{}', true); // no such call
    await expect(list).resolves.toEqual(many);
    expect(firsts).toHaveLength(1);
    expect(firsts[0].length).toBeGreaterThanOrEqual(FIRST_ELEMENTS);
    expect(firsts[0]).toEqual(many.slice(0, firsts[0].length));
    await expect(failed).rejects.toEqual({ code: 'NOT_FOUND', message: '未找到' });
    await expect(broken).rejects.toMatch(/无法解析/);
  });
});

describe('token of the headless page', () => {
  function fakeWindow(href: string, session: Storage) {
    const replaced: string[] = [];
    const url = new URL(href);
    return {
      replaced,
      win: {
        location: { search: url.search, href },
        sessionStorage: session,
        history: { state: null, replaceState: (_s: unknown, _t: string, u: string) => replaced.push(u) },
      } as unknown as Window,
    };
  }

  it('takes it from the address once, keeps it for reloads and clears it from the address', () => {
    const session = memoryStorage();
    const first = fakeWindow('http://127.0.0.1:5000/?token=abc#/library', session);
    expect(takeToken(first.win)).toBe('abc');
    expect(first.replaced).toEqual(['/#/library']);
    const reload = fakeWindow('http://127.0.0.1:5000/#/library', session);
    expect(takeToken(reload.win)).toBe('abc');
  });

  it('works without session storage', () => {
    const { win } = fakeWindow('http://127.0.0.1:5000/?token=xyz', memoryStorage({}, true));
    expect(takeToken(win)).toBe('xyz');
  });
});

describe('reading a reply as it arrives', () => {
  const bytes = (text: string) => new TextEncoder().encode(text);
  // The reply cut into pieces of `size` bytes: cuts fall inside characters, escapes and strings.
  const read = (text: string, size: number) => {
    const all = bytes(text);
    const chunks: Uint8Array[] = [];
    for (let i = 0; i < all.length; i += size) chunks.push(all.subarray(i, i + size));
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        for (const chunk of chunks) c.enqueue(chunk);
        c.close();
      },
    });
    const t = createHttpTransport({ token: 't', fetch: async () => ({ status: 200, text: async () => text, body }) });
    return t.invoke('x', {});
  };
  const chapters = [
    { id: 1, title: '第1章', content: '雾港"夜"\\n}],{"id":2\\\\', tags: [1, [2, { a: '[' }]], outline: null },
    { id: 2, title: '', content: '\\', tags: [], outline: '\u{1F600}' },
    { id: 3, title: '他说"}],["', content: '\\"},{"', outline: '' },
    'a string',
    7,
    null,
  ];

  it.each([
    ['a list', JSON.stringify({ ok: true, data: chapters }), chapters],
    ['an empty list', '{"ok":true,"data":[]}', []],
    ['a list of one', '{"ok":true,"data":[{"a":1}]}', [{ a: 1 }]],
    ['other data', JSON.stringify({ ok: true, data: { list: chapters } }), { list: chapters }],
    ['data that is no list', '{"ok":true,"data":"[x]"}', '[x]'],
    ['a list with spaces', '{"ok":true,"data":[ 1 , 2 ]}', [1, 2]],
  ])('%s comes whole in chunks of any size', async (_, text, data) => {
    for (const size of [1, 2, 3, 5, 7, 64, 1 << 20]) await expect(read(text, size)).resolves.toEqual(data);
  });

  it('a long list gives its first part once, while the rest is still arriving', async () => {
    const many = Array.from({ length: FIRST_ELEMENTS * 2 + 5 }, (_, i) => ({ id: i + 1, content: '雾港'.repeat(i % 7) }));
    const text = JSON.stringify({ ok: true, data: many });
    const run = async (size: number) => {
      const all = new TextEncoder().encode(text);
      const body = new ReadableStream<Uint8Array>({
        start(c) {
          for (let i = 0; i < all.length; i += size) c.enqueue(all.subarray(i, i + size));
          c.close();
        },
      });
      const t = createHttpTransport({ token: 't', fetch: async () => ({ status: 200, text: async () => text, body }) });
      const firsts: unknown[][] = [];
      const whole = await t.invoke('list_chapters', {}, { onFirst: (items) => firsts.push(items) });
      return { whole, firsts };
    };
    for (const size of [3, 100, 4096]) {
      const { whole, firsts } = await run(size);
      expect(whole).toEqual(many);
      expect(firsts).toHaveLength(1);
      expect(firsts[0].length).toBeGreaterThanOrEqual(FIRST_ELEMENTS);
      expect(firsts[0].length).toBeLessThan(many.length);
      expect(firsts[0]).toEqual(many.slice(0, firsts[0].length));
    }
    // All in one read: nothing is left to wait for, so there is no first part.
    expect((await run(1 << 24)).firsts).toHaveLength(0);
  });

  it('a command error read in chunks rejects with the error', async () => {
    await expect(read('{"ok":false,"error":{"code":"NOT_FOUND","message":"未找到"}}', 3)).rejects.toEqual({
      code: 'NOT_FOUND',
      message: '未找到',
    });
  });

  it.each([
    ['cut short', '{"ok":true,"data":[{"a":1},{"a":'],
    ['an element that is no JSON', '{"ok":true,"data":[{"a":1},{a:2}]}'],
    ['an empty element', '{"ok":true,"data":[1,,2]}'],
    ['a trailing comma', '{"ok":true,"data":[1,]}'],
    ['a wrong bracket', '{"ok":true,"data":[1}}'],
    ['more after the list', '{"ok":true,"data":[1],"x":2}'],
    ['no JSON at all', '<html>'],
  ])('a reply %s rejects as unreadable', async (_, text) => {
    for (const size of [1, 4, 1 << 20]) await expect(read(text, size)).rejects.toMatch(/无法解析/);
  });
});
