// The large work (largeWork.mjs) in the desktop window: WebKitWebDriver starts
// the program with --automation in its own Xvfb on a fresh data folder, and
// the page is timed from the inside, through the window's own bridge; then the
// program is started again on the same folders, as a later launch. Prints a
// `window: …` line per measure; fails only on functional faults, and when the
// chapter list does not show within 90 s.
//
// Usage: node web/e2e/window.mjs path/to/scrivane path/to/scrivane-invoke
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import {
  CHAPTERS, KEYS, keystrokeText, marker, msText, openedTimes, pct, resetKeys, sec, storedText, switchChapter, switchPlan, switchText, watchKeys, watchOpening, writeChapters,
} from './largeWork.mjs';

const [program, invoke] = process.argv.slice(2).map((p) => resolve(p));
if (!program || !invoke) {
  console.error('usage: node web/e2e/window.mjs path/to/scrivane path/to/scrivane-invoke');
  process.exit(2);
}
const LIST_BOUND_MS = 90_000;
const APP = 'scrivane://app/index.html';
// The running instance listens here (src/shell/single_instance.h).
const SINGLE_INSTANCE_PORT = 47620;

const home = mkdtempSync(join(tmpdir(), 'scrivane-window-'));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') };
delete env.WAYLAND_DISPLAY;
const db = join(home, 'data', 'com.scrivane.app', 'app.db');
const children = [];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const failures = [];
const figures = [];
const report = (line) => {
  figures.push(line);
  console.log(`     window: ${line}`);
};

function cleanUp() {
  for (const c of children.reverse()) if (c.exitCode === null) c.kill('SIGKILL');
  rmSync(home, { recursive: true, force: true });
}
process.on('exit', cleanUp);
for (const s of ['SIGINT', 'SIGTERM']) process.on(s, () => process.exit(1));

async function until(what, fn, timeout, every = 50) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`${what}: not within ${timeout / 1000} s`);
    await sleep(every);
  }
}

/**
 * Xvfb on a display it picks itself, never reset (a reset when its last
 * client goes refuses connections meanwhile); resolves with its number.
 */
function startXvfb() {
  const x = spawn('Xvfb', ['-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset', '-displayfd', '3'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  children.push(x);
  return new Promise((ok, fail) => {
    let out = '';
    x.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) ok(out.trim());
    });
    x.on('exit', (code) => fail(new Error(`Xvfb ended (${code})`)));
  });
}

/** Whether nothing listens on 127.0.0.1:port. */
function portFree(port) {
  return new Promise((ok) => {
    const s = createServer();
    s.once('error', () => ok(false));
    s.listen(port, '127.0.0.1', () => s.close(() => ok(true)));
  });
}

function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

/** The least of a W3C WebDriver client: each call gives the answer's value or throws its message. */
function driver(port) {
  const base = `http://127.0.0.1:${port}`;
  let session = '';
  const send = async (method, path, body) => {
    const res = await fetch(`${base}${path.replace(':s', session)}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${reply.value?.error} ${reply.value?.message ?? ''}`);
    return reply.value;
  };
  // A probe of largeWork.mjs, run with its argument; a promise it gives is awaited.
  const call = (fn, arg) =>
    send('POST', '/session/:s/execute/async', {
      script: `const done = arguments[1];
        Promise.resolve().then(() => (${fn})(arguments[0])).then((v) => done({ v }), (e) => done({ e: String(e) }));`,
      args: [arg ?? null],
    }).then((r) => {
      if (r && 'e' in r) throw new Error(r.e);
      return r?.v;
    });
  return {
    async start() {
      const v = await send('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } },
      });
      session = v.sessionId;
    },
    stop: () => (session ? send('DELETE', '/session/:s').catch(() => {}) : Promise.resolve()),
    send,
    call,
    go: (url) => send('POST', '/session/:s/url', { url }),
    find: async (css) => {
      const els = await send('POST', '/session/:s/elements', { using: 'css selector', value: css });
      return els[0] ? Object.values(els[0])[0] : null;
    },
    click: (el) => send('POST', `/session/:s/element/${el}/click`, {}),
    keys: (actions) => send('POST', '/session/:s/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] }),
  };
}

const content = (id) => storedText(db, id);

async function step(name, body) {
  const t0 = Date.now();
  try {
    await body();
    console.log(`ok   ${name} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
  } catch (e) {
    failures.push(name);
    console.log(`FAIL ${name}: ${e.message}`);
  }
}

async function main() {
  env.DISPLAY = `:${await startXvfb()}`;
  // The work and its chapters, before the window opens on them.
  const made = JSON.parse(
    execFileSync(invoke, ['create_project', JSON.stringify({ input: { title: '雾港长夜', summary: '三千章的连载', genre: '悬疑', status: '连载中' } })], {
      env,
      encoding: 'utf8',
    }),
  );
  if (!made.ok) throw new Error(`create_project: ${JSON.stringify(made)}`);
  const work = made.data;
  const ids = writeChapters(db, work);
  if (ids.length !== CHAPTERS) throw new Error(`${ids.length} chapters written`);

  const port = await freePort();
  const wd = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  children.push(wd);
  let driverLog = '';
  wd.stderr.on('data', (d) => (driverLog = (driverLog + d).slice(-4000)));
  const w = driver(port);
  await until('WebKitWebDriver', () => fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false), 10_000);
  const launched = Date.now();
  await w.start();
  const card = `[data-project-id="${work}"]`;
  // The page before a reload carries a mark, so that its card does not count as the new page's.
  const shelf = () => w.call((css) => !window.__beforeReload && !!document.querySelector(css), card);

  await step('window: the bookshelf shows the work', async () => {
    await w.go(`${APP}#/library`);
    await until('the work on the bookshelf', shelf, 30_000, 20);
    report(`program start→bookshelf ${sec(Date.now() - launched)} (the driver's launch, the window, the page and its works)`);
    const times = [];
    for (let i = 0; i < 5; i++) {
      const t0 = Date.now();
      await w.call(() => {
        window.__beforeReload = true;
        location.reload();
      });
      await until('the work after a reload', shelf, 30_000, 10);
      times.push(Date.now() - t0);
    }
    report(`reload→bookshelf p50 ${msText(pct(times, 0.5))}, max ${msText(Math.max(...times))} (${times.length} loads, polled every 10 ms)`);
  });

  const openWork = async () => {
    await w.call(watchOpening, marker(0));
    await w.click(await until('the card', () => w.find(card), 10_000));
    const t = await until('the chapter list and the first chapter', () => w.call(openedTimes), LIST_BOUND_MS, 20);
    return `click→list ${sec(t.listed)} (first chapter in the editor ${sec(t.shown)}, both to the first frame showing them; loading sign ${t.sawLoading ? 'shown' : 'not seen'})`;
  };
  const switchAll = async () => {
    const times = [];
    for (const s of switchPlan(ids)) times.push(await w.call(switchChapter, s));
    return switchText(times);
  };
  // The keys come one at a time with 30 ms between them; gives each key's time to the next frame.
  const typeKeys = async (css) => {
    if (!(await w.call(() => !!window.__keyLatency))) await w.call(watchKeys);
    await w.click(await w.find(css));
    // Tab and Shift+Tab: the focus leaves and comes back, which puts the caret at the end.
    await w.keys([{ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: '\uE010' }, { type: 'keyUp', value: '\uE010' }, { type: 'keyUp', value: '\uE009' }]);
    await w.call(resetKeys);
    const actions = [];
    for (const k of KEYS) actions.push({ type: 'keyDown', value: k }, { type: 'keyUp', value: k }, { type: 'pause', duration: 30 });
    await w.keys(actions);
    return until('every key', () => w.call((n) => window.__keyLatency.length >= n && window.__keyLatency, KEYS.length), 60_000);
  };

  await step('window: clicking a work of 3,000 chapters shows its chapter list and the first chapter', async () => {
    report(await openWork());
  });

  await step('window: switching chapters shows each chapter', async () => {
    report(await switchAll());
  });

  await step('window: 200 keystrokes reach the next frame, and the text is stored', async () => {
    await w.call(switchChapter, { target: ids[10], prefix: marker(10) });
    report(keystrokeText(await typeKeys('[data-testid="chapter-text"]')));
    await until('the typed text stored', () => content(ids[10])?.endsWith(KEYS), 30_000, 200);
  });

  // What a key costs the window with nothing of ours behind it: a bare text
  // area laid over the editor, of its size and font and holding its text (a
  // text area's key costs WebKit time in proportion to its text), the same
  // keys and the same measure.
  await step('window: keystrokes in a bare text area like the editor (the floor of this window)', async () => {
    await w.call(() => {
      const editor = document.querySelector('[data-testid="chapter-text"]');
      const r = editor.getBoundingClientRect();
      const cs = getComputedStyle(editor);
      const bare = document.createElement('textarea');
      bare.id = 'bare-keys';
      bare.style.cssText = `position:fixed;left:${r.left}px;top:${r.top}px;width:${r.width}px;height:${r.height}px;z-index:99999;border:0;resize:none;outline:none`;
      for (const k of ['font-family', 'font-size', 'font-weight', 'line-height', 'padding-top', 'padding-right', 'padding-bottom', 'padding-left', 'color', 'background-color'])
        bare.style.setProperty(k, cs.getPropertyValue(k));
      bare.value = editor.value;
      document.body.append(bare);
    });
    report(`bare text area of the editor's size and text ${keystrokeText(await typeKeys('#bare-keys'))}`);
    await w.call(() => document.getElementById('bare-keys').remove());
  });

  // The first launch on a machine also compiles the drawing driver's shaders
  // as it first draws each kind of thing (Mesa keeps them under
  // XDG_CACHE_HOME); every later launch finds them on disk. The same data
  // folder again, as a later launch.
  await w.stop();
  await step('window, later launch: the bookshelf, the work opened, chapter switches and 200 keystrokes', async () => {
    await until('the first window closed', () => portFree(SINGLE_INSTANCE_PORT), 15_000, 100);
    const relaunched = Date.now();
    await w.start();
    await w.go(`${APP}#/library`);
    await until('the work on the bookshelf', shelf, 30_000, 20);
    report(`later launch: program start→bookshelf ${sec(Date.now() - relaunched)}`);
    report(`later launch: ${await openWork()}`);
    report(`later launch: ${await switchAll()}`);
    await w.call(switchChapter, { target: ids[20], prefix: marker(20) });
    report(`later launch: ${keystrokeText(await typeKeys('[data-testid="chapter-text"]'))}`);
    await until('the typed text stored', () => content(ids[20])?.endsWith(KEYS), 30_000, 200);
  });

  await w.stop();
  if (failures.length) console.log(driverLog);
}

main().then(
  () => {
    if (figures.length) console.log(figures.map((f) => `window: ${f}`).join('\n'));
    console.log(failures.length ? `${failures.length} window step(s) failed` : 'window steps passed');
    process.exit(failures.length ? 1 : 0);
  },
  (e) => {
    console.log(`FAIL ${e.message}`);
    process.exit(1);
  },
);
