// What every area's browser steps share: the program under test started on a
// fresh data folder, a fresh browser profile, the step runner and its checks,
// and direct calls into the back end.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statfsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const STEP_TIMEOUT = 15_000;

/**
 * The browser's own CPU throttling for every area's page (SCRIVANE_E2E_CPU_THROTTLE=6
 * renders six times slower), to check the steps as a loaded machine runs them;
 * a step that throttles further goes back to this rate.
 */
export const CPU_RATE = Math.max(1, Number(process.env.SCRIVANE_E2E_CPU_THROTTLE) || 1);

// The running area's clean-up, for a run stopped from outside.
let activeCleanup = null;

/** Takes the running program down and removes its folders. */
export function abortRun() {
  activeCleanup?.();
}

/** `scrivane --headless` on its own data folder; resolves with {url, token} and the way to stop it. */
function startProgram(program, dataHome, results) {
  let child = null;
  let stderr = '';
  const started = new Promise((resolvePromise, reject) => {
    child = spawn(program, ['--headless'], {
      // Polls of the fake video service a tenth of a second apart, not five seconds.
      env: { SCRIVANE_VIDEO_POLL_MS: '100', ...process.env, XDG_DATA_HOME: dataHome, HOME: dataHome },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    child.stderr.on('data', (d) => {
      stderr += d;
      if (stderr.length > 20_000) stderr = stderr.slice(-20_000);
    });
    const timer = setTimeout(() => reject(new Error('the program printed no first line within 20 s')), 20_000);
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`the program ended early (code ${code}, signal ${signal}): ${stderr}`));
    });
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      clearTimeout(timer);
      try {
        const first = JSON.parse(line);
        if (typeof first.url !== 'string' || typeof first.token !== 'string') throw new Error('no url and token');
        resolvePromise(first);
      } catch (e) {
        reject(new Error(`unreadable first line ${JSON.stringify(line)}: ${e.message}`));
      }
    });
    // Keep reading so that the program never blocks on a full pipe.
    lines.on('line', () => {});
  });
  const stop = () => {
    if (!child) return Promise.resolve();
    if (child.exitCode !== null || child.signalCode !== null) {
      console.log(`FAIL the program died during the run (code ${child.exitCode}, signal ${child.signalCode})`);
      console.log(stderr.split('\n').slice(-30).join('\n'));
      results.push({ name: 'the program stays up', ok: false });
      return Promise.resolve();
    }
    return new Promise((done) => {
      const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
      child.once('exit', () => {
        clearTimeout(killer);
        done();
      });
      child.kill('SIGTERM');
    });
  };
  const kill = () => {
    if (child && child.exitCode === null) child.kill('SIGKILL');
  };
  return { started, stop, kill };
}

export function expectEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${what}: expected ${b}, got ${a}`);
}

/**
 * Reads until the value is `expected` or the time is up, then compares once
 * more: a list that renders its items a frame after it opens is not read empty.
 */
export async function expectSoon(read, expected, what, ms = 10000) {
  const want = JSON.stringify(expected);
  const end = Date.now() + ms;
  while (Date.now() < end && JSON.stringify(await read()) !== want) await new Promise((r) => setTimeout(r, 100));
  expectEqual(await read(), expected, what);
}

/**
 * Waits until a dialog has finished zooming in from its small first frame: a
 * click on it meanwhile can be lost, and a select opened in it is as narrow as
 * that frame (a loaded machine can hold the frame long enough to look still).
 */
export async function dialogSettled(page, dialog) {
  // The newest of its kind: one that is leaving may still be in the page.
  await page.waitForFunction((el) => !/-(appear|enter)\b/.test(el.className), await dialog.last().elementHandle());
}

/**
 * A select's own option list, open: its combobox is clicked again while it
 * stays shut (a re-render of a loaded page can close it under the click), and
 * the list is the one its aria-controls names, read whether or not the
 * slide-in has ended, never another select's list that is still fading out.
 */
export async function openSelectList(page, combobox) {
  await expectSoon(async () => {
    if ((await combobox.getAttribute('aria-expanded')) !== 'true') await combobox.click();
    return combobox.getAttribute('aria-expanded');
  }, 'true', 'the select open');
  const id = await combobox.getAttribute('aria-controls');
  return page.locator('.ant-select-dropdown').filter({ has: page.locator(`[id="${id}"]`) });
}

const exactly = (text) => new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);

/**
 * Picks the option whose whole text is `label` in the select's own list (see
 * openSelectList) and waits until the select shows it and its list has gone,
 * so that the next step meets neither a stale value nor a list fading out.
 */
export async function pickSelectOption(page, combobox, label) {
  const list = await openSelectList(page, combobox);
  await list.locator('.ant-select-item-option').filter({ hasText: exactly(label) }).click();
  // The combobox sits in the select's value box, beside the value it shows.
  await combobox.locator('xpath=..').filter({ hasText: exactly(label) }).waitFor();
  await list.waitFor({ state: 'hidden' });
}

// The class of what carries `el` while it is still moving in (a dialog
// zooming, a menu or a drawer sliding), or null once nothing is. After `ms` it
// answers with what is still moving, so that a motion that never ends costs a
// wait, not the step.
const STILL_MOVING = (el, ms) =>
  new Promise((resolve) => {
    const end = performance.now() + ms;
    const moving = () => {
      for (let n = el; n; n = n.parentElement) {
        const c = n.getAttribute('class') ?? '';
        if (/-(appear|enter)\b/.test(c)) return c;
      }
      return null;
    };
    const tick = () => {
      const m = moving();
      if (!m || performance.now() > end) resolve(m);
      else setTimeout(tick, 16);
    };
    tick();
  });
const stuckMotions = new Set();

/**
 * Every click, check and double click of the steps waits until what it clicks
 * has finished moving in. A loaded machine can hold a zooming dialog's frame long
 * enough to look still; the press then lands on the small frame and the
 * release on the grown one, and the click is lost without an error. A user
 * clicks what stands still; so do the steps, wherever they click.
 */
function clickWhenStill(page) {
  const proto = Object.getPrototypeOf(page.locator('body'));
  if (proto.__clickWhenStill) return;
  proto.__clickWhenStill = true;
  for (const name of ['click', 'dblclick', 'check', 'uncheck', 'setChecked']) {
    const act = proto[name];
    proto[name] = async function (...args) {
      // Within the click's own time; where there is nothing to click the click itself tells.
      const timeout = args.find((a) => a && typeof a === 'object')?.timeout;
      const still = await this.evaluate(STILL_MOVING, 3000, timeout ? { timeout } : undefined).catch(() => null);
      if (still && !stuckMotions.has(still)) {
        stuckMotions.add(still);
        console.log(`     note: still moving in after 3 s, clicked anyway: ${still}`);
      }
      return act.apply(this, args);
    };
  }
}

/** Clicks a menu entry once its menu has finished sliding in: a click meanwhile can be lost. */
export async function clickMenuItem(page, item) {
  await item.waitFor();
  await dialogSettled(page, page.locator('.ant-dropdown').filter({ has: item }));
  await item.click();
}

export function expectTrue(cond, what) {
  if (!cond) throw new Error(what);
}

/** A chapter text of exactly n non-whitespace characters, with some white space in it. */
export function textOf(n) {
  let s = '';
  for (let i = 0; i < n; i++) s += i % 50 === 49 ? '字\n' : '字';
  return s;
}

// What a dead renderer or browser makes the page's calls throw.
const CRASH_TEXT = /Target crashed|Page crashed|browser has disconnected|Browser closed|Browser has been closed/i;
const CLOSED_TEXT = /Target page, context or browser has been closed|Target closed/i;

/** Thrown out of a step when the browser under it died: the area stops there. */
class BrowserCrash extends Error {}

/** The processes below `pid`, from the kernel's lists of each thread's children. */
function descendants(pid) {
  const found = [];
  const walk = (p) => {
    let tasks;
    try {
      tasks = readdirSync(`/proc/${p}/task`);
    } catch {
      return;
    }
    for (const t of tasks) {
      let kids;
      try {
        kids = readFileSync(`/proc/${p}/task/${t}/children`, 'utf8');
      } catch {
        continue;
      }
      for (const k of kids.split(' ').filter(Boolean)) {
        found.push(Number(k));
        walk(k);
      }
    }
  };
  walk(pid);
  return found;
}

function procStatus(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0);
    let oomAdj = null;
    try {
      oomAdj = Number(readFileSync(`/proc/${pid}/oom_score_adj`, 'utf8'));
    } catch {
      // gone meanwhile
    }
    return { rss: kb('VmRSS'), peak: kb('VmHWM'), oomAdj };
  } catch {
    return null;
  }
}

/**
 * Samples, once a second, the memory of the browser's renderers (found below
 * the browser that owns `profile`) and the room left in /dev/shm, where the
 * renderers keep their decoded images: a crash is logged with the last reading.
 */
function memorySampler(profile) {
  let browserPid = null;
  let last = null;
  let cdp = null;
  let jsHeap = null;
  const findBrowser = () => {
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const argv = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
        if (argv.includes(`--user-data-dir=${profile}`) && !argv.some((a) => a.startsWith('--type='))) return Number(entry);
      } catch {
        // gone meanwhile
      }
    }
    return null;
  };
  const sample = () => {
    cdp?.send('Performance.getMetrics').then(
      ({ metrics }) => {
        const get = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
        jsHeap = { used: get('JSHeapUsedSize'), total: get('JSHeapTotalSize') };
      },
      () => {},
    );
    browserPid ??= findBrowser();
    if (browserPid === null) return;
    const renderers = [];
    for (const pid of descendants(browserPid)) {
      // (A renderer rewrites its own command line, joined by spaces.)
      let cmdline;
      try {
        cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      } catch {
        continue;
      }
      if (!/(^|[\s\0])--type=renderer([\s\0]|$)/.test(cmdline)) continue;
      const mem = procStatus(pid);
      if (mem) renderers.push({ pid, ...mem });
    }
    let shmFreeMb = null;
    try {
      const fs = statfsSync('/dev/shm');
      shmFreeMb = Math.round((fs.bavail * fs.bsize) / 2 ** 20);
    } catch {
      // no /dev/shm
    }
    if (renderers.length) last = { at: new Date().toISOString(), renderers, jsHeap, shmFreeMb };
  };
  const timer = setInterval(sample, 1000);
  timer.unref();
  return {
    /** Reads the page's script heap as well, through the browser's own metrics. */
    watch: async (page) => {
      cdp = await page.context().newCDPSession(page);
      await cdp.send('Performance.enable');
    },
    stop: () => clearInterval(timer),
    describe: () => {
      if (!last) return 'no reading of the renderer yet';
      const mb = (kb) => `${Math.round(kb / 1024)} MB`;
      const each = last.renderers.map((r) => `pid ${r.pid} ${mb(r.rss)} (peak ${mb(r.peak)}, oom_score_adj ${r.oomAdj})`).join(', ');
      const heap = last.jsHeap ? `; script heap ${mb(last.jsHeap.used / 1024)} of ${mb(last.jsHeap.total / 1024)}` : '';
      return `renderer memory at ${last.at}: ${each}${heap}; /dev/shm free: ${last.shmFreeMb ?? '?'} MB`;
    },
  };
}

/**
 * Runs one area's steps against its own program and browser, recording each
 * step's outcome in `results`. A renderer or browser that dies is no failed
 * step: it is logged with the renderer's last memory and the area runs once
 * more on a fresh browser and program; a second crash fails the run. An area
 * whose steps failed before the crash is not run again: no failure is retried.
 */
export async function runArea(options) {
  const { name, results } = options;
  const first = [];
  const crash = await runAreaOnce({ ...options, results: first });
  if (!crash || first.some((r) => !r.ok && !r.crash)) {
    results.push(...first);
    return;
  }
  console.log(`CRASH ${name}: ${crash}\n     running the area once more on a fresh browser and program`);
  const second = [];
  const again = await runAreaOnce({ ...options, results: second });
  results.push(...second);
  if (again) {
    console.log(`FAIL ${name}: the browser crashed again: ${again}`);
    results.push({ name: `${name}: the browser stays up`, ok: false });
  }
}

/** One run of an area; resolves with the text of a browser crash, or null. */
async function runAreaOnce({ name, steps, program, browserPath, screenshotDir, results }) {
  console.log(`== ${name}`);
  const dataHome = mkdtempSync(join(tmpdir(), 'scrivane-e2e-data-'));
  const profile = mkdtempSync(join(tmpdir(), 'scrivane-e2e-profile-'));
  let proc = startProgram(program, dataHome, results);
  const cleanup = () => {
    proc.kill();
    rmSync(profile, { recursive: true, force: true });
    rmSync(dataHome, { recursive: true, force: true });
  };
  activeCleanup = cleanup;
  let context = null;
  let recover = async () => {};
  // What the page showed when a step failed: where it was, its open dialogs and its toasts.
  let describe = async () => '';
  // Set by the browser's own signals: a page's renderer died, or the browser went away.
  let gone = null;
  let closing = false;
  const sampler = memorySampler(profile);
  const crashText = async (e, where) => {
    const text = String(e?.message ?? e).split('\n')[0];
    // A closed target is a crash only when the browser says so, which it may do a moment later.
    if (!gone && CLOSED_TEXT.test(text)) await new Promise((r) => setTimeout(r, 500));
    if (!gone && !CRASH_TEXT.test(text)) return null;
    return `${gone ?? text} (${where}); ${sampler.describe()}`;
  };
  let crash = null;
  const step = async (stepName, fn) => {
    const t0 = Date.now();
    try {
      await fn();
      results.push({ name: stepName, ok: true });
      console.log(`ok   ${stepName} (${Date.now() - t0} ms)`);
    } catch (e) {
      crash ??= await crashText(e, `in the step "${stepName}": ${String(e?.message ?? e).split('\n')[0]}`);
      if (crash) {
        results.push({ name: stepName, ok: false, crash: true });
        console.log(`CRASH ${stepName}: the browser under it died`);
        throw new BrowserCrash(crash);
      }
      results.push({ name: stepName, ok: false });
      console.log(`FAIL ${stepName}\n     ${String(e && e.stack ? e.stack : e).split('\n').join('\n     ')}`);
      const shown = await describe().catch(() => '');
      if (shown) console.log(`     the page then: ${shown}`);
      // Leave no dialog open for the next step.
      await recover().catch(() => {});
    }
  };
  try {
    let first = await proc.started;
    let base = new URL(first.url).origin;
    let token = first.token;
    console.log(`program at ${base}, data in ${dataHome}`);

    const call = async (cmd, args = {}) => {
      const res = await fetch(`${base}/__scrivane/invoke`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Scrivane-Token': token },
        body: JSON.stringify({ cmd, args }),
      });
      const text = await res.text();
      if (res.status !== 200) throw new Error(`${cmd}: HTTP ${res.status} ${text}`);
      const reply = JSON.parse(text);
      if (!reply.ok) throw new Error(`${cmd}: ${JSON.stringify(reply.error)}`);
      return reply.data ?? null;
    };
    /** A setting's value, or null when the back end has no such key. */
    const setting = async (key) => {
      try {
        return await call('get_config', { key });
      } catch (e) {
        if (String(e.message).includes('"NOT_FOUND"')) return null;
        throw e;
      }
    };
    /** The setting once it reads `want`: the page stores some settings just after it navigates. */
    const settingOnce = async (key, want, ms = 5000) => {
      const end = Date.now() + ms;
      let value = await setting(key);
      while (value !== want && Date.now() < end) {
        await new Promise((r) => setTimeout(r, 100));
        value = await setting(key);
      }
      return value;
    };
    const db = join(dataHome, 'com.scrivane.app', 'app.db');
    /** One column of one work row, read straight from the program's database. */
    const projectColumn = (id, column) =>
      execFileSync('sqlite3', ['-readonly', db, `SELECT ${column} FROM project WHERE id = ${Number(id)}`], { encoding: 'utf8' }).trim();
    const makeWork = async (title, summary, chapterSizes) => {
      const id = await call('create_project', { input: { title, summary, genre: '玄幻', status: '连载中' } });
      for (const [i, n] of chapterSizes.entries()) {
        await call('create_chapter', { input: { project_id: id, title: `第${i + 1}章`, content: textOf(n) } });
      }
      return id;
    };

    context = await chromium.launchPersistentContext(profile, {
      executablePath: browserPath,
      headless: true,
      viewport: { width: 1540, height: 880 },
      locale: 'zh-CN',
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    });
    context.setDefaultTimeout(STEP_TIMEOUT);
    const watch = (p) => p.on('crash', () => (gone ??= 'the page\'s renderer crashed'));
    context.pages().forEach(watch);
    context.on('page', watch);
    context.on('close', () => {
      if (!closing) gone ??= 'the browser went away';
    });
    const page = context.pages()[0] ?? (await context.newPage());
    clickWhenStill(page);
    if (CPU_RATE > 1) await (await context.newCDPSession(page)).send('Emulation.setCPUThrottlingRate', { rate: CPU_RATE });
    await sampler.watch(page).catch(() => {});
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    const onLibrary = () => page.getByText('我的作品').waitFor();
    describe = () =>
      Promise.race([
        page.evaluate(() => {
          const texts = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent.trim().slice(0, 120)).filter(Boolean);
          const parts = [`at ${location.hash || '/'}`];
          const open = texts('.ant-modal-wrap:not([style*="none"]) .ant-modal-title, .ant-drawer-open .ant-drawer-title');
          if (open.length) parts.push(`open: ${open.map((t) => `「${t}」`).join(' ')}`);
          const toasts = texts('.ant-message-notice, .ant-notification-notice');
          if (toasts.length) parts.push(`toasts: ${toasts.map((t) => `「${t}」`).join(' ')}`);
          return parts.join('; ');
        }),
        new Promise((r) => setTimeout(() => r(''), 2000)),
      ]);
    recover = async () => {
      await page.goto(`${base}/#/library`);
      await page.reload();
      await onLibrary();
    };
    // The first address carries the channel's token; the page keeps it for the tab.
    await page.goto(first.url);
    await page.getByText('欢迎使用 Scrivane').waitFor();

    /**
     * Stops the program and starts it again on the same data folder, as a user
     * closing and reopening it; the page is taken to the new address. Resolves
     * with the new origin.
     */
    const restart = async () => {
      await proc.stop();
      proc = startProgram(program, dataHome, results);
      first = await proc.started;
      base = new URL(first.url).origin;
      token = first.token;
      await page.goto(first.url);
      return base;
    };

    await steps({
      page,
      restart,
      context,
      first,
      base,
      token,
      call,
      setting,
      settingOnce,
      projectColumn,
      makeWork,
      onLibrary,
      step,
      expectEqual,
      expectSoon,
      expectTrue,
      dataHome,
      screenshotDir,
    });

    await step(`${name}: no script errors on the page`, async () => {
      expectEqual(pageErrors, [], 'page errors');
    });
  } catch (e) {
    if (!(e instanceof BrowserCrash)) crash ??= await crashText(e, `outside a step: ${String(e?.message ?? e).split('\n')[0]}`);
    if (!crash) {
      results.push({ name: `${name}: could run`, ok: false });
      console.log(`FAIL ${name} could not run: ${e && e.stack ? e.stack : e}`);
    }
  } finally {
    sampler.stop();
    closing = true;
    if (context) await context.close().catch(() => {});
    await proc.stop();
    cleanup();
    activeCleanup = null;
  }
  return crash;
}
