// What the areas' steps make for themselves: screenshots, read-only looks
// into the program's database, waits for a toast and a work opened from the
// bookshelf.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

/**
 * Saves a screenshot as `dir/name` and logs its path; with `parkMouse` the
 * pointer moves to the corner first, so that no hover shows.
 */
export function screenshotter(page, dir, { parkMouse = false } = {}) {
  return async (name) => {
    const path = join(dir, name);
    if (parkMouse) await page.mouse.move(0, 0);
    await page.screenshot({ path });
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
