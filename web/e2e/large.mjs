// Browser steps of the large work (largeWork.mjs). Prints the page's timings
// (a `large: …` line per measure) and fails only on functional faults, not on
// how long things took, except that the chapter list must show within 90 s.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  CHAPTERS, KEYS, keystrokeText, marker, msText, openedTimes, pct, resetKeys, sec, storedText, switchChapter, switchPlan, switchText, watchBookshelf, watchKeys, watchOpening, writeChapters, writeLongChapter,
} from './largeWork.mjs';

const LIST_BOUND_MS = 90_000;

/** @param {object} t what the harness shares (see harness.mjs). */
export async function largeSteps(t) {
  const { page, base, call, step, expectEqual, expectSoon, expectTrue, dataHome, screenshotDir } = t;
  const db = join(dataHome, 'com.scrivane.app', 'app.db');
  const content = (id) => storedText(db, id);
  const figures = [];
  const report = (line) => {
    figures.push(line);
    console.log(`     large: ${line}`);
  };

  const work = await call('create_project', { input: { title: '雾港长夜', summary: '三千章的连载', genre: '悬疑', status: '连载中' } });
  const ids = writeChapters(db, work);
  expectEqual(ids.length, CHAPTERS, 'chapters written');
  // One chapter of 100,000 counted characters, for typing in a long chapter.
  const LONG = 11;
  writeLongChapter(db, ids[LONG], LONG, 100_000);

  const area = page.getByTestId('chapter-text');
  const status = page.getByTestId('save-status');
  const row = (id) => page.locator(`[data-testid="chapter-row"][data-chapter-id="${id}"]`);
  const shows = (prefix, timeout = 30_000) =>
    page.waitForFunction((p) => document.querySelector('[data-testid="chapter-text"]')?.value.startsWith(p), prefix, {
      timeout,
      polling: 'raf',
    });
  // A chapter of the list opened and its text on show; the caret at the text's end.
  const openChapter = async (n) => {
    await row(ids[n]).click();
    await shows(marker(n));
  };
  const caretAtEnd = async () => {
    await area.focus();
    await page.keyboard.press('Control+End');
  };
  const saved = (timeout = 30_000) => status.filter({ hasText: '已自动保存' }).waitFor({ timeout });
  const openWork = async () => {
    await page.goto(`${base}/#/library`);
    await page.reload();
    const card = page.locator(`[data-project-id="${work}"]`);
    await card.waitFor({ timeout: 30_000 });
    // A loading sign shown while the chapters come is noted, not required by a bound.
    // From the click on, each frame notes whether it shows the list and the first chapter's text.
    await page.evaluate(watchOpening, marker(0));
    await card.click();
    await row(ids[0]).waitFor({ timeout: LIST_BOUND_MS });
    await shows(marker(0), LIST_BOUND_MS);
    await page.waitForFunction(openedTimes, null, { timeout: LIST_BOUND_MS });
    const { listed, shown, sawLoading } = await page.evaluate(openedTimes);
    // The largest answer in before the list showed is its first chapters; the largest after, the whole list.
    const answer = await page.evaluate(() => {
      const lists = performance
        .getEntriesByType('resource')
        .filter((r) => r.name.endsWith('/__scrivane/invoke') && r.startTime >= window.__clickAt - 1)
        .sort((a, b) => b.decodedBodySize - a.decodedBodySize);
      const first = lists.find((r) => r.responseEnd <= window.__listAt);
      const e = lists.find((r) => r.responseEnd > window.__listAt);
      return {
        first: first && { at: first.responseEnd - window.__clickAt, bytes: first.decodedBodySize },
        whole: e && {
          before: e.startTime - window.__clickAt,
          wait: e.responseStart - e.startTime,
          transfer: e.responseEnd - e.responseStart,
          at: e.responseEnd - window.__clickAt,
          bytes: e.decodedBodySize,
        },
      };
    });
    return { listed, shown, answer, sawLoading };
  };
  // A step after a failed one starts from the bookshelf (the harness's recovery).
  const inWorkspace = async () => {
    if (!(await area.isVisible())) await openWork();
  };
  const mb = (bytes) => `${(bytes / 1e6).toFixed(bytes < 1e7 ? 2 : 1)} MB`;
  const answerText = ({ first, whole }) =>
    [
      first ? `first chapters' answer of ${mb(first.bytes)} in after ${sec(first.at)}` : 'no first chapters apart',
      whole
        ? `whole list asked for ${sec(whole.before)} after the click and in after ${sec(whole.at)} ` +
          `(list_chapters answer of ${mb(whole.bytes)}: first byte after ${sec(whole.wait)}, sent in ${sec(whole.transfer)})`
        : 'whole list not in yet',
    ].join('; ');

  await step('large: clicking a work of 3,000 chapters shows its chapter list and the first chapter', async () => {
    const { listed, shown, answer, sawLoading } = await openWork();
    report(
      `click→list ${sec(listed)} (first chapter in the editor ${sec(shown)}, both to the first frame showing them; loading sign ${sawLoading ? 'shown' : 'not seen'}; ${answerText(answer)})`,
    );
    const groups = await page.locator('[data-testid="volume-group"]').evaluateAll((els) => els.map((e) => e.dataset.volume));
    expectEqual(groups[0], '第1卷', 'the first volume group');
    // Only the lines in view are in the page.
    const rendered = await page.getByTestId('chapter-row').count();
    expectTrue(rendered > 5 && rendered < 200, `${rendered} chapter rows rendered`);
    mkdirSync(screenshotDir, { recursive: true });
    await page.screenshot({ path: join(screenshotDir, 'large-workspace.png') });
  });

  await step('large: switching chapters shows each chapter', async () => {
    await inWorkspace();
    const times = [];
    for (const s of switchPlan(ids)) times.push(await page.evaluate(switchChapter, s));
    report(switchText(times));
  });

  await step('large: the chapter list works from the keyboard, to its last chapter', async () => {
    await inWorkspace();
    const list = page.getByTestId('chapter-sidebar').locator('.vlist');
    await list.focus();
    // The first line is the volume's heading, then its chapters.
    for (const key of ['Home', 'ArrowDown', 'ArrowDown', 'Enter']) await page.keyboard.press(key);
    await shows(marker(1));
    await list.focus();
    for (const key of ['End', 'Enter']) await page.keyboard.press(key);
    await shows(marker(CHAPTERS - 1));
    await row(ids[CHAPTERS - 1]).getByText('写作中').waitFor();
    await row(ids[0]).waitFor({ state: 'detached' });
    // A chapter opened while the list shows another part scrolls the list to it.
    await list.evaluate((el) => (el.scrollTop = 0));
    await row(ids[0]).waitFor();
    await page.getByRole('button', { name: '上一章' }).click();
    await shows(marker(CHAPTERS - 2));
    await row(ids[CHAPTERS - 2]).getByText('写作中').waitFor();
    await list.evaluate((el) => (el.scrollTop = 0));
    await openChapter(1);
  });

  await step('large: 200 keystrokes reach the next frame, and the text is stored', async () => {
    await inWorkspace();
    await openChapter(10);
    await page.evaluate(watchKeys);
    await caretAtEnd();
    await page.evaluate(resetKeys);
    // 200 keys, or as many as a slow page takes in 90 s.
    const end = Date.now() + 90_000;
    let keys = '';
    for (const k of KEYS) {
      if (Date.now() > end) break;
      await page.keyboard.type(k);
      keys += k;
      await page.waitForTimeout(30);
    }
    await page.waitForFunction((n) => window.__keyLatency.length >= n, keys.length, { timeout: 60_000 });
    const lat = await page.evaluate(() => window.__keyLatency);
    report(keystrokeText(lat));
    await saved();
    const stored = content(ids[10]);
    expectTrue(stored.endsWith(keys), `stored text ends with the typed keys: …${stored.slice(-30)}`);
  });

  await step('large: keystrokes in a chapter of 100,000 字 reach the next frame; a 10 MB paste is refused with a warning', async () => {
    await inWorkspace();
    await openChapter(LONG);
    await page.getByTestId('chapter-words').getByText(/本章 100,0\d\d 字/).waitFor();
    await page.evaluate(watchKeys);
    await caretAtEnd();
    await page.evaluate(resetKeys);
    const keys = KEYS.slice(0, 100);
    for (const k of keys) {
      await page.keyboard.type(k);
      await page.waitForTimeout(30);
    }
    await page.waitForFunction((n) => window.__keyLatency.length >= n, keys.length, { timeout: 60_000 });
    const lat = await page.evaluate(() => window.__keyLatency);
    report(`100,000 字 chapter: ${keystrokeText(lat)}`);
    // The goal is a frame (16 ms), reported above; the check is loose enough for a
    // loaded two-core machine and still refuses the seconds a stalled editor takes.
    expectTrue(pct(lat, 0.5) < 100, `keystroke p50 at 100,000 字 stays far below a stall (${msText(pct(lat, 0.5))})`);
    await saved();
    expectTrue(content(ids[LONG]).endsWith(keys), 'the typed keys are stored');

    const length = await area.evaluate((el) => el.value.length);
    const warning = page.locator('.ant-message-warning').filter({ hasText: '超过单章 200,000 字的上限，未放入编辑器' });
    // 3.5 million characters of three bytes: a 10 MB paste.
    await area.evaluate((el, n) => {
      const data = new DataTransfer();
      data.setData('text/plain', '雾'.repeat(n));
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, 3_500_000);
    await warning.first().waitFor();
    expectEqual(await area.evaluate((el) => el.value.length), length, 'the paste left the text as it was');
    // Text that arrives past the paste check (a drop, typed input) is taken back too.
    await page.keyboard.insertText('港'.repeat(120_000));
    await expectSoon(() => area.evaluate((el) => el.value.length), length, 'the long insert is taken back');
    await saved();
    expectEqual(content(ids[LONG]).length, length, 'the stored chapter keeps its length');
  });

  await step('large: text typed just before a reload is stored', async () => {
    await inWorkspace();
    await openChapter(10);
    await caretAtEnd();
    await page.keyboard.insertText('重载前的字');
    await status.getByText('未保存').waitFor();
    await page.waitForTimeout(150);
    await page.reload();
    const end = Date.now() + 10_000;
    while (!content(ids[10]).endsWith('重载前的字') && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    expectTrue(content(ids[10]).endsWith('重载前的字'), 'the text typed 150 ms before the reload is stored');
  });

  await step('large: nothing is stored in the middle of a composition', async () => {
    const { listed, answer } = await openWork();
    report(`click→list after a reload ${sec(listed)} (${answerText(answer)})`);
    await openChapter(12);
    const before = content(ids[12]);
    await caretAtEnd();
    const cdp = await page.context().newCDPSession(page);
    for (const text of ['l', 'li', 'lin']) {
      await cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
      // Longer than the autosave pause.
      await page.waitForTimeout(1000);
    }
    const tail = (text) => JSON.stringify(text.slice(-12));
    const during = content(ids[12]);
    expectTrue(during === before, `stored text while composing ends ${tail(during)}, not ${tail(before)}`);
    await cdp.send('Input.insertText', { text: '林' });
    await saved();
    const after = content(ids[12]);
    expectTrue(after === `${before}林`, `stored text after the composition ends ${tail(after)}`);
    await cdp.detach();
  });

  await step('large: slow typing keeps every key and the caret at the end while saves come back', async () => {
    await inWorkspace();
    await openChapter(12);
    await caretAtEnd();
    const before = await area.inputValue();
    // Each pause is about the autosave delay, so saves answer while keys still come.
    await page.keyboard.type('qwertyu', { delay: 780 });
    const value = await area.inputValue();
    expectEqual(value.slice(before.length), 'qwertyu', 'the typed keys in the editor');
    const caret = await area.evaluate((el) => [el.selectionStart, el.selectionEnd, el.value.length]);
    expectEqual(caret[0], caret[2], 'the caret at the end');
    await saved();
    expectTrue(content(ids[12]).endsWith('qwertyu'), 'stored after slow typing');
  });

  await step('large: cold load of the bookshelf shows its works', async () => {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    // Each load times itself: from the navigation's start to the first frame showing the work.
    await page.addInitScript(watchBookshelf);
    const times = [];
    for (let i = 0; i < 5; i++) {
      await page.goto(`${base}/#/library`);
      await page.reload();
      await page.locator(`[data-project-id="${work}"]`).waitFor({ timeout: 30_000 });
      times.push(await (await page.waitForFunction(() => window.__shelfAt, null, { polling: 'raf' })).jsonValue());
    }
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: false });
    await cdp.detach();
    report(`cold load→bookshelf p50 ${msText(pct(times, 0.5))}, max ${msText(Math.max(...times))} (${times.length} loads, navigation start to the first frame showing the work)`);
  });

  if (figures.length) console.log(figures.map((f) => `large: ${f}`).join('\n'));
}
