// What the areas' steps make for themselves: screenshots, read-only looks
// into the program's database, waits for a toast and a work opened from the
// bookshelf.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { dialogSettled, expectSoon } from './harness.mjs';

/**
 * Saves a screenshot as `dir/name` and logs its path; with `parkMouse` the
 * pointer moves to the corner first, so that no hover shows; with `fullPage`
 * the shot is of the whole scrolled page.
 */
export function screenshotter(page, dir, { parkMouse = false, fullPage = false } = {}) {
  return async (name) => {
    const path = join(dir, name);
    if (parkMouse) await page.mouse.move(0, 0);
    await page.screenshot({ path, fullPage });
    console.log(`     screenshot: ${path}`);
  };
}

/** Queues what the next file dialog answers: a path, a list of paths or null. */
export function fileChooser(base, token, expectEqual) {
  return async (answer) => {
    const res = await fetch(`${base}/__scrivane/file-choice`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Scrivane-Token': token },
      body: JSON.stringify({ answer }),
    });
    expectEqual(res.status, 200, 'file choice queued');
  };
}

/**
 * The database of the data folder, read-only: `sql` answers the rows as text
 * (columns joined by "|"), `rows` as objects.
 */
export function readDatabase(dataHome) {
  const db = join(dataHome, 'com.scrivane.app', 'app.db');
  const run = (format, q) => execFileSync('sqlite3', ['-readonly', ...format, db, q], { encoding: 'utf8' }).trim();
  return {
    db,
    sql: (q) => run(['-separator', '|'], q),
    /** A change the program did not make, such as a task that failed long ago. */
    write: (q) => execFileSync('sqlite3', [db, q], { encoding: 'utf8' }).trim(),
    rows: (q) => {
      const out = run(['-json'], q);
      return out ? JSON.parse(out) : [];
    },
  };
}

/** Waits for a message toast of exactly this text. */
export function toastWaiter(page) {
  return (text, timeout = 30_000) => page.locator('.ant-message').getByText(text, { exact: true }).first().waitFor({ timeout });
}

/** Opens work `id` from a freshly loaded bookshelf, as a writer clicks it. */
export async function openFromBookshelf(page, base, id) {
  await page.goto(`${base}/#/library`);
  await page.reload();
  await page.locator(`[data-project-id="${id}"]`).click();
  await page.waitForURL((u) => u.hash === '#/workspace');
}

/**
 * Leaves only these fake providers, each the enabled default of its kind:
 * `{ name, url, model, kind }` with `url` the service's API root.
 */
export async function onlyFakeProviders(call, providers) {
  for (const p of await call('list_providers')) await call('delete_provider', { id: p.id });
  for (const { name, url, model, kind } of providers) {
    await call('create_provider', { input: { name, endpoint: url, model, api_key: 'sk-fake', kind, enabled: true, is_default: true } });
  }
}

/** Stores the theme the page reads on its next load. */
export function setTheme(page, theme) {
  return page.evaluate((t) => localStorage.setItem('scrivane.theme', t), theme);
}

/**
 * Runs `show(theme, width)` in each look `[theme, width, height]` (theme
 * stored, window sized; `show` loads the page), then goes back to the light
 * theme at 1540×880.
 */
export async function inEachLook(page, looks, show) {
  for (const [theme, width, height] of looks) {
    await setTheme(page, theme);
    await page.setViewportSize({ width, height });
    await show(theme, width);
  }
  await setTheme(page, 'light');
  await page.setViewportSize({ width: 1540, height: 880 });
}

/**
 * Starts the chapter job that its question `ask` offers with `startLabel`,
 * stops it from the toolbar once `started()` holds, and waits for `stopped`.
 */
export async function stopChapterJobOnceStarted(page, { ask, startLabel, started, toast, stopped }) {
  await dialogSettled(page, ask);
  await ask.getByRole('button', { name: startLabel }).click();
  const deadline = Date.now() + 15_000;
  while (!started() && Date.now() < deadline) await page.waitForTimeout(50);
  await page.getByTestId('sb-toolbar').getByRole('button', { name: '停止', exact: true }).click();
  await toast(stopped);
}

/**
 * A failed `kind` task of the shot, written as long past, is retried from the
 * task centre against the `fake` service held silent, and stopped there: the
 * service sees its connection close and the writer reads `stopped`.
 */
export async function stopTaskCentreRetry(page, { write, shotId, kind, fake, toast, stopped }) {
  write(`INSERT INTO media_task (shot_id, kind, status, error, created_at, updated_at) VALUES (${shotId}, '${kind}', 'failed', '测试失败', '2000-01-01 00:00:00', '2000-01-01 00:00:00')`);
  await page.getByTestId('task-centre').click();
  // The oldest row: the failure written above.
  const failed = page.locator('.ant-drawer-open .ant-table-tbody tr.ant-table-row').last();
  const closed = fake.state.closedByClient;
  fake.state.silent = true;
  try {
    await failed.getByRole('button', { name: '重试' }).click();
    await expectSoon(() => fake.state.held, 1, 'the retry the silent service holds', 60_000);
    await failed.getByRole('button', { name: '停止' }).click();
    await expectSoon(() => fake.state.closedByClient, closed + 1, "connections closed by the retry's 停止", 30_000);
    await toast(stopped);
  } finally {
    fake.state.silent = false;
  }
  await failed.getByRole('button', { name: '停止' }).waitFor({ state: 'detached' });
  await page.locator('.ant-drawer-open .ant-drawer-close').click();
  await page.locator('.ant-drawer-open').waitFor({ state: 'detached' });
}

/**
 * A work with one chapter whose storyboard is `shots`, stored as the user's;
 * answers `{ work, chapter, shotIds }`. A product work is `{ product: true }`
 * and its chapter an episode (第1集).
 */
export async function workWithShots(call, { title, content, shots, genre = '都市', product = false }) {
  const kind = product ? { status: '草稿', content_type: 'product' } : { status: '连载中' };
  const work = await call('create_project', { input: { title, summary: '', genre, ...kind } });
  const chapter = await call('create_chapter', { input: { project_id: work, title: product ? '第1集' : '第1章', content } });
  const saved = await call('save_storyboard_from_draft', { projectId: work, chapterId: chapter, replace: true, source: 'user', shots });
  return { work, chapter, shotIds: saved.map((s) => s.id) };
}
