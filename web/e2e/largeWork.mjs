// The large work both the browser and the desktop window are measured on:
// 3,000 chapters of about 3,000 characters, written straight into app.db in
// one transaction, and the probes that time it from inside the page. The
// probes are plain functions of the page, so Playwright's evaluate and a
// WebDriver script can both run them.
import { execFileSync } from 'node:child_process';

export const CHAPTERS = 3000;
// Seventy lines of 42 characters: 2,940 counted characters, 3,010 with the line ends.
const LINES = 70;
const LINE = '雾港的夜色压在青石街上，林夜收起伞，听见远处钟楼敲了三下，潮水正慢慢涨上码头的石阶。';

/** Each chapter opens with its own marker, so that a switch can tell which one it shows. */
export const marker = (i) => `【第${i + 1}章】\n`;

/** Writes the chapters of work `work` into `db`; gives their ids in order. */
export function writeChapters(db, work) {
  const lineChars = [...LINE].length;
  execFileSync('sqlite3', [db], {
    input: `.timeout 10000
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${CHAPTERS})
INSERT INTO chapter (project_id, volume, title, content, word_count, order_index)
SELECT ${Number(work)}, '第' || ((i - 1) / 100 + 1) || '卷', '第' || i || '章', '【第' || i || '章】' || char(10) ||
       replace(hex(zeroblob(${LINES})), '00', '${LINE}' || char(10)),
       ${lineChars * LINES} + length('【第' || i || '章】'), i
FROM n;
COMMIT;
`,
    encoding: 'utf8',
  });
  return rows(db, `SELECT id FROM chapter WHERE project_id = ${Number(work)} AND deleted_at IS NULL ORDER BY order_index, id`).map((r) => r.id);
}

/** Makes chapter `id` (the `index`th) a long one of at least `chars` counted characters, its marker first. */
export function writeLongChapter(db, id, index, chars) {
  const lineChars = [...LINE].length;
  const lines = Math.ceil(chars / lineChars);
  execFileSync('sqlite3', [db], {
    input: `.timeout 10000
UPDATE chapter SET content = '【第${index + 1}章】' || char(10) || replace(hex(zeroblob(${lines})), '00', '${LINE}' || char(10)),
                   word_count = ${lineChars * lines} + length('【第${index + 1}章】')
WHERE id = ${Number(id)};
`,
    encoding: 'utf8',
  });
}

/** The rows of a read-only query of `db`. */
export function rows(db, q) {
  const out = execFileSync('sqlite3', ['-readonly', '-json', '-cmd', '.timeout 10000', db, q], { encoding: 'utf8' }).trim();
  return out ? JSON.parse(out) : [];
}

/** A chapter's stored text. */
export const storedText = (db, id) => rows(db, `SELECT content FROM chapter WHERE id = ${Number(id)}`)[0]?.content;

export const pct = (values, q) => {
  const a = [...values].sort((x, y) => x - y);
  return a.length ? a[Math.min(a.length - 1, Math.floor(q * a.length))] : NaN;
};
export const sec = (ms) => `${(ms / 1000).toFixed(2)} s`;
export const msText = (ms) => `${Math.round(ms)} ms`;

// ---- In the page ----

/**
 * From the next click on, each frame notes whether it shows the chapter list
 * and the first chapter's text (`first`); a loading sign seen meanwhile is
 * noted too. `openedTimes` reads the result.
 */
export function watchOpening(first) {
  window.__sawLoading = false;
  window.__listAt = 0;
  window.__listFrame = 0;
  window.__textFrame = 0;
  const frame = () => {
    const now = performance.now();
    if (!window.__listFrame && window.__listAt) window.__listFrame = now;
    if (!window.__textFrame && document.querySelector('[data-testid="chapter-text"]')?.value.startsWith(first)) window.__textFrame = now;
    if (!window.__textFrame || !window.__listFrame) requestAnimationFrame(frame);
  };
  document.addEventListener(
    'click',
    (e) => {
      // From when the click came in, not from when the page got round to it.
      window.__clickAt = e.timeStamp;
      requestAnimationFrame(frame);
    },
    { capture: true, once: true },
  );
  const seen = () => {
    const ws = document.querySelector('[data-testid="workspace"]');
    if (ws && ws.querySelector('.ant-spin-spinning, [data-testid="ws-loading"]')) window.__sawLoading = true;
    if (!window.__listAt && document.querySelector('[data-testid="chapter-row"]')) window.__listAt = performance.now();
  };
  new MutationObserver(seen).observe(document.body, { childList: true, subtree: true, attributes: true });
}

/**
 * From the page's start on (an init script), notes the time from the
 * navigation's start to the first frame that shows a work on the bookshelf
 * (window.__shelfAt).
 */
export function watchBookshelf() {
  const frame = () => {
    if (document.querySelector('[data-project-id]')) window.__shelfAt = performance.now();
    else requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

/** null until both frames were seen; then the list's and the text's time from the click. */
export function openedTimes() {
  if (!window.__listFrame || !window.__textFrame) return null;
  return { listed: window.__listFrame - window.__clickAt, shown: window.__textFrame - window.__clickAt, sawLoading: window.__sawLoading };
}

/**
 * Clicks a chapter row (`target` is its id) or the footer's next-chapter
 * button ('next') and resolves with the time to the first frame whose editor
 * holds `prefix`.
 */
export function switchChapter({ target, prefix }) {
  return new Promise((resolve, reject) => {
    const el =
      target === 'next'
        ? [...document.querySelectorAll('.ws-foot button')].find((b) => b.textContent.includes('下一章'))
        : document.querySelector(`[data-testid="chapter-row"][data-chapter-id="${target}"]`);
    if (!el) return reject(new Error(`nothing to click for ${target}`));
    const t0 = performance.now();
    el.click();
    const check = () => {
      if (document.querySelector('[data-testid="chapter-text"]')?.value.startsWith(prefix)) resolve(performance.now() - t0);
      else if (performance.now() - t0 > 30_000) reject(new Error(`${JSON.stringify(prefix)} not shown within 30 s`));
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

/**
 * Notes, for each keydown from now on, the time from the event to the next
 * frame (in window.__keyLatency). The keys come one at a time with 30 ms
 * between them, so a key that blocks the page longer also delays the next
 * one's event and shows in it.
 */
export function watchKeys() {
  const lat = (window.__keyLatency = []);
  document.addEventListener(
    'keydown',
    (e) => {
      const start = e.timeStamp;
      requestAnimationFrame(() => lat.push(performance.now() - start));
    },
    true,
  );
}

/** Empties the key times once the frames of keys already sent are behind, so that only the keys after count. */
export function resetKeys() {
  return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done((window.__keyLatency.length = 0)))));
}

export const KEYS = 'abcdefghij'.repeat(20);
export const keystrokeText = (lat) =>
  `keystroke→frame p50 ${msText(pct(lat, 0.5))}, p90 ${msText(pct(lat, 0.9))}, p99 ${msText(pct(lat, 0.99))}, max ${msText(Math.max(...lat))} (${lat.length} keys)`;
/** The rows in view, back and forth, then the footer's next-chapter button (from chapter 2 on). */
export const switchPlan = (ids) => [
  ...[1, 2, 3, 4, 5, 6, 7, 8, 3, 0, 9, 1].map((i) => ({ target: ids[i], prefix: marker(i) })),
  ...[2, 3, 4].map((i) => ({ target: 'next', prefix: marker(i) })),
];
export const switchText = (times) => `chapter switch p50 ${msText(pct(times, 0.5))}, max ${msText(Math.max(...times))} (${times.length} switches)`;
