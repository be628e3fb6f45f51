// What every area's browser steps share: the program under test started on a
// fresh data folder, a fresh browser profile, the step runner and its checks,
// and direct calls into the back end.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const STEP_TIMEOUT = 15_000;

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

/**
 * Runs one area's steps against its own program and browser, recording each
 * step's outcome in `results`. `steps(t)` gets the page and the helpers.
 */
export async function runArea({ name, steps, program, browserPath, screenshotDir, results }) {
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
  const step = async (stepName, fn) => {
    const t0 = Date.now();
    try {
      await fn();
      results.push({ name: stepName, ok: true });
      console.log(`ok   ${stepName} (${Date.now() - t0} ms)`);
    } catch (e) {
      results.push({ name: stepName, ok: false });
      console.log(`FAIL ${stepName}\n     ${String(e && e.stack ? e.stack : e).split('\n').join('\n     ')}`);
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
    const page = context.pages()[0] ?? (await context.newPage());
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    const onLibrary = () => page.getByText('我的作品').waitFor();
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
    results.push({ name: `${name}: could run`, ok: false });
    console.log(`FAIL ${name} could not run: ${e && e.stack ? e.stack : e}`);
  } finally {
    if (context) await context.close().catch(() => {});
    await proc.stop();
    cleanup();
    activeCleanup = null;
  }
}
