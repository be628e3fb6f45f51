#!/usr/bin/env node
// End-to-end test of the page against a real `scrivane --headless` in
// headless Chromium.
//
//   node web/e2e/run.mjs [path/to/scrivane]
//
// The program comes from the argument, else SCRIVANE_BIN, else
// build/bin/scrivane; the browser from CHROMIUM (default /usr/bin/chromium).
// The bookshelf screenshot goes to SCRIVANE_E2E_SCREENSHOT (default
// build/e2e/bookshelf.png). Every run gets a fresh data folder and a fresh
// browser profile; the program is stopped at the end, also on failure.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { settingsSteps } from './settings.mjs';
import { writingSteps } from './writing.mjs';
import { aiSteps } from './ai.mjs';

const program = resolve(process.argv[2] || process.env.SCRIVANE_BIN || 'build/bin/scrivane');
const browserPath = process.env.CHROMIUM || '/usr/bin/chromium';
const screenshotPath = resolve(process.env.SCRIVANE_E2E_SCREENSHOT || 'build/e2e/bookshelf.png');
const STEP_TIMEOUT = 15_000;

const dataHome = mkdtempSync(join(tmpdir(), 'scrivane-e2e-data-'));
const profile = mkdtempSync(join(tmpdir(), 'scrivane-e2e-profile-'));
let child = null;
let context = null;
let programStderr = '';

function startProgram() {
  return new Promise((resolvePromise, reject) => {
    child = spawn(program, ['--headless'], {
      env: { ...process.env, XDG_DATA_HOME: dataHome, HOME: dataHome },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    child.stderr.on('data', (d) => {
      programStderr += d;
      if (programStderr.length > 20_000) programStderr = programStderr.slice(-20_000);
    });
    const timer = setTimeout(() => reject(new Error('the program printed no first line within 20 s')), 20_000);
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`the program ended early (code ${code}, signal ${signal}): ${programStderr}`));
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
}

function stopProgram() {
  if (!child) return Promise.resolve();
  if (child.exitCode !== null || child.signalCode !== null) {
    console.log(`FAIL the program died during the run (code ${child.exitCode}, signal ${child.signalCode})`);
    console.log(programStderr.split('\n').slice(-30).join('\n'));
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
}

// ---- a small test harness ------------------------------------------------

const results = [];
let recover = async () => {};
async function step(name, fn) {
  const started = Date.now();
  try {
    await fn();
    results.push({ name, ok: true });
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    results.push({ name, ok: false });
    console.log(`FAIL ${name}\n     ${String(e && e.stack ? e.stack : e).split('\n').join('\n     ')}`);
    // Leave no dialog open for the next step.
    await recover().catch(() => {});
  }
}

function expectEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${what}: expected ${b}, got ${a}`);
}

function expectTrue(cond, what) {
  if (!cond) throw new Error(what);
}

// ---- the back end, driven directly --------------------------------------

let base = '';
let token = '';
async function call(cmd, args = {}) {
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
}

/** A setting's value, or null when the back end has no such key. */
async function setting(key) {
  try {
    return await call('get_config', { key });
  } catch (e) {
    if (String(e.message).includes('"NOT_FOUND"')) return null;
    throw e;
  }
}

/** One column of one work row, read straight from the program's database. */
function projectColumn(id, column) {
  const db = join(dataHome, 'com.scrivane.app', 'app.db');
  const sql = `SELECT ${column} FROM project WHERE id = ${Number(id)}`;
  return execFileSync('sqlite3', ['-readonly', db, sql], { encoding: 'utf8' }).trim();
}

/** A chapter text of exactly n non-whitespace characters, with some white space in it. */
function textOf(n) {
  let s = '';
  for (let i = 0; i < n; i++) s += i % 50 === 49 ? '字\n' : '字';
  return s;
}

async function makeWork(title, summary, chapterSizes) {
  const id = await call('create_project', { input: { title, summary, genre: '玄幻', status: '连载中' } });
  for (const [i, n] of chapterSizes.entries()) {
    await call('create_chapter', { input: { project_id: id, title: `第${i + 1}章`, content: textOf(n) } });
  }
  return id;
}

// ---- the run -------------------------------------------------------------

async function main() {
  const first = await startProgram();
  const url = new URL(first.url);
  base = url.origin;
  token = first.token;
  console.log(`program at ${base}, data in ${dataHome}`);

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

  await step('a fresh data folder opens at the onboarding', async () => {
    await page.goto(first.url);
    await page.getByText('欢迎使用 Scrivane').waitFor();
    expectTrue(new URL(page.url()).hash === '#/onboarding', `address ${page.url()}`);
    expectTrue(!page.url().includes(token), 'the token stays out of the address bar');
    expectEqual(await setting('onboarded'), null, 'onboarded before leaving');
  });

  await step('"跳过，先逛逛 →" stores onboarded and opens the bookshelf', async () => {
    await page.getByText('跳过，先逛逛 →').click();
    await onLibrary();
    expectEqual(await setting('onboarded'), 'true', 'onboarded');
  });

  await step('a reload, and a new start at "/", land on the bookshelf', async () => {
    await page.reload();
    await onLibrary();
    await page.goto(`${base}/`);
    await onLibrary();
    expectTrue(new URL(page.url()).hash === '#/library', `address ${page.url()}`);
  });

  let big = 0;
  let small = 0;
  await step('cards show word counts, chapter counts and the relative time', async () => {
    big = await makeWork('星河长明', '少年在星海中寻找失落的灯塔', [5000, 5000, 2345]);
    small = await makeWork('短篇集', '九千九百九十九个字的故事', [9999]);
    // The page's clock runs 90 minutes ahead of the back end's stamps.
    await page.clock.setFixedTime(new Date(Date.now() + 90 * 60_000));
    await page.reload();
    await onLibrary();
    const card = (id) => page.locator(`[data-project-id="${id}"]`);
    await card(big).getByText('1.2 万字 · 3 章').waitFor();
    await card(small).getByText('9999 字 · 1 章').waitFor();
    expectEqual(await card(big).locator('.work-footer span').last().textContent(), '1 小时前', 'relative time');
    expectEqual(await page.getByTestId('library-count').textContent(), '2 部作品 · 共 2.2 万字', 'header count');
  });

  await step('the bookshelf screenshot', async () => {
    mkdirSync(dirname(screenshotPath), { recursive: true });
    await page.mouse.move(0, 0);
    await page.screenshot({ path: screenshotPath });
    console.log(`     screenshot: ${screenshotPath}`);
  });

  await step('a search for a word of the summary lists only that work', async () => {
    const box = page.getByPlaceholder('搜索作品');
    await box.fill('灯塔');
    await box.press('Enter');
    await page.locator('[data-testid="work-card"]').first().waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="work-card"]').length === 1);
    expectEqual(await page.locator('.work-title').allTextContents(), ['星河长明'], 'found works');
    await box.fill('');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="work-card"]').length === 2);
  });

  await step('the edit dialog shows the work and saves it', async () => {
    // A create dialog opened and cancelled first must not leave its values behind.
    await page.locator('.library-tools').getByRole('button', { name: '新建作品' }).click();
    await page.getByRole('dialog', { name: '新建作品' }).getByRole('button', { name: '取消' }).click();
    await page.getByRole('dialog', { name: '新建作品' }).waitFor({ state: 'hidden' });
    await page.locator(`[data-project-id="${small}"]`).click({ button: 'right' });
    await page.getByRole('menuitem', { name: '编辑信息' }).click();
    const dialog = page.getByRole('dialog', { name: '编辑作品' });
    await dialog.waitFor();
    expectEqual(await dialog.getByPlaceholder('给你的作品起个名字').inputValue(), '短篇集', 'title in the form');
    await dialog.getByPlaceholder('用一句话概括你的故事…').fill('改过的简介');
    await dialog.getByRole('button', { name: '保存' }).click();
    await page.getByText('已保存', { exact: true }).waitFor();
    await page.locator(`[data-project-id="${small}"]`).getByText('改过的简介').waitFor();
    const p = await call('get_project', { id: small });
    expectEqual([p.title, p.summary, p.genre, p.status], ['短篇集', '改过的简介', '玄幻', '连载中'], 'stored work');
  });

  await step('opening a work makes it current and remembers it', async () => {
    await page.locator(`[data-project-id="${big}"]`).click();
    await page.waitForURL((u) => u.hash === '#/workspace');
    expectEqual(await setting('last_project_id'), String(big), 'last_project_id');
    // Novels have a story bible, so the rail offers it.
    await page.locator('.rail').getByText('设定集').waitFor();
  });

  await step('deleting the current work clears it; restoring does not bring it back', async () => {
    await page.locator('.rail').getByText('书架').click();
    await onLibrary();
    await page.locator(`[data-project-id="${big}"]`).click({ button: 'right' });
    await page.getByRole('menuitem', { name: '删除' }).click();
    await page.getByText('删除作品「星河长明」？').filter({ visible: true }).waitFor();
    await page.getByRole('button', { name: '删除', exact: true }).click();
    await page.getByText('已删除', { exact: true }).waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="work-card"]').length === 1);
    const deleted = await call('list_deleted_projects');
    expectEqual(deleted.map((p) => p.id), [big], 'recycle bin');
    expectTrue(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(projectColumn(big, 'deleted_at')), 'deleted_at is set');
    expectEqual(await setting('last_project_id'), null, 'last_project_id after delete');

    await page.getByRole('button', { name: '回收站' }).click();
    const entry = page.getByTestId('bin-item').filter({ hasText: '星河长明' });
    await entry.getByText('3 章 · 12345 字').waitFor();
    await entry.getByRole('button', { name: '恢复' }).click();
    await page.getByText('已恢复「星河长明」').waitFor();
    await page.getByText('回收站是空的').waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="work-card"]').length === 2);
    expectEqual(await setting('last_project_id'), null, 'last_project_id after restore');
    expectEqual((await call('list_deleted_projects')).length, 0, 'recycle bin after restore');
    expectEqual(projectColumn(big, 'deleted_at'), '', 'deleted_at after restore');
    await page.keyboard.press('Escape');
  });

  await step('a new science video work has no story bible and opens the workspace', async () => {
    await page.locator('.library-tools').getByRole('button', { name: '新建作品' }).click();
    const dialog = page.getByRole('dialog', { name: '新建作品' });
    await dialog.waitFor();
    await dialog.locator('.ant-select').first().click();
    await page.getByTitle('科普视频 · 口播脚本，线性知识点，配图成片').click();
    await dialog.getByText('领域倾向').waitFor();
    await dialog.getByPlaceholder('给你的作品起个名字').fill('黑洞为什么黑');
    await dialog.getByRole('button', { name: '创建并开始写作' }).click();
    await page.waitForURL((u) => u.hash === '#/workspace');
    const works = await call('list_projects');
    const made = works.find((p) => p.title === '黑洞为什么黑');
    expectTrue(made && made.content_type === 'science_video', `created ${JSON.stringify(made)}`);
    expectEqual(await setting('last_project_id'), String(made.id), 'current work');
    expectEqual(await page.locator('.rail').getByText('设定集').count(), 0, 'story bible entry');
  });

  await step('the rail marks 书架 on /import-export, and the theme toggle persists', async () => {
    await page.goto(`${base}/#/import-export`);
    await page.locator('.rail-entry.active').getByText('书架').waitFor();
    const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
    expectEqual(await theme(), 'light', 'first theme');
    const toggle = page.getByRole('button', { name: '切换主题' });
    await toggle.click(); // light → system, which follows the browser's scheme at once
    expectEqual(await theme(), 'light', 'system theme in a light browser');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
    await toggle.click(); // system → dark
    expectEqual(await theme(), 'dark', 'theme after two clicks');
    await page.reload();
    expectEqual(await theme(), 'dark', 'theme after reload');
    expectEqual(await page.evaluate(() => localStorage.getItem('scrivane.theme')), 'dark', 'stored theme');
    await toggle.click(); // dark → light
    expectEqual(await theme(), 'light', 'theme back');
  });

  await step('a title shows the library tooltip, never the browser one', async () => {
    await page.evaluate(() => {
      const b = document.createElement('button');
      b.id = 'titled';
      b.title = '保存';
      b.textContent = 'x';
      b.style.cssText = 'position:fixed;left:400px;top:400px;z-index:2000';
      document.body.appendChild(b);
    });
    await page.hover('#titled');
    const tip = page.locator('.ant-tooltip').filter({ hasText: '保存' });
    await tip.waitFor();
    const attrs = await page.evaluate(() => {
      const b = document.getElementById('titled');
      return [b.getAttribute('title'), b.getAttribute('data-native-title'), b.getAttribute('aria-label')];
    });
    expectEqual(attrs, [null, '保存', '保存'], 'title moved aside');
    await page.mouse.move(5, 600);
    await tip.waitFor({ state: 'hidden' });
    await page.evaluate(() => document.getElementById('titled').remove());
  });

  await step('outside links never navigate the window', async () => {
    const before = page.url();
    await page.evaluate(() => {
      const a = document.createElement('a');
      a.id = 'outside';
      a.href = 'https://example.invalid/';
      a.textContent = 'outside';
      a.style.cssText = 'position:fixed;left:400px;top:400px;z-index:2000';
      document.body.appendChild(a);
    });
    await page.click('#outside');
    await page.waitForTimeout(300);
    expectEqual(page.url(), before, 'address after the click');
    expectEqual(context.pages().length, 1, 'open pages');
    await page.evaluate(() => document.getElementById('outside').remove());
  });

  await step('a free work with a blank name gets its name from the back end', async () => {
    await page.goto(`${base}/#/library`);
    await onLibrary();
    await page.getByText('自由创作', { exact: true }).first().click();
    const dialog = page.getByRole('dialog', { name: '新建自由创作' });
    await dialog.getByRole('button', { name: '创建并进入分镜工作台' }).click();
    await page.getByText(/已创建「自由创作 \d+」/).waitFor();
    await page.waitForURL((u) => u.hash === '#/workspace');
    const free = (await call('list_projects')).find((p) => p.content_type === 'free');
    expectTrue(free && /^自由创作 \d+$/.test(free.title), `free work ${JSON.stringify(free)}`);
    expectEqual(await setting('last_project_id'), String(free.id), 'current work');
  });

  await settingsSteps({ page, base, call, step, expectEqual, expectTrue, dataHome, screenshotDir: dirname(screenshotPath) });
  await writingSteps({ page, base, call, step, expectEqual, expectTrue, dataHome, screenshotDir: dirname(screenshotPath) });
  await aiSteps({ page, base, call, step, expectEqual, expectTrue, dataHome, screenshotDir: dirname(screenshotPath) });

  await step('no script errors on the page', async () => {
    expectEqual(pageErrors, [], 'page errors');
  });
}

// Stopped from outside: take the program down too.
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.once(sig, () => {
    if (child && child.exitCode === null) child.kill('SIGKILL');
    rmSync(profile, { recursive: true, force: true });
    rmSync(dataHome, { recursive: true, force: true });
    process.exit(1);
  });
}

let failedToRun = null;
try {
  await main();
} catch (e) {
  failedToRun = e;
  console.log(`FAIL could not run: ${e && e.stack ? e.stack : e}`);
} finally {
  if (context) await context.close().catch(() => {});
  await stopProgram();
  rmSync(profile, { recursive: true, force: true });
  rmSync(dataHome, { recursive: true, force: true });
}

const passed = results.filter((r) => r.ok).length;
const failed = results.length - passed + (failedToRun ? 1 : 0);
console.log(`e2e: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
