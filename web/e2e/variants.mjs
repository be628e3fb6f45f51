// Film variants against real ffmpeg renders: two imported music files times
// two transitions make four variants; they render one after another, one is
// cancelled while queued, a shot's new clip makes the finished ones stale,
// two play side by side in step, and two are exported after a dry run.
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { answerDialogs, withFileDialogs } from './fileDialogs.mjs';
import { hasFfmpeg, makeClip, makeFilmWork, makeTone, openStoryboard } from './filmWork.mjs';
import { screenshotter, toastWaiter } from './kit.mjs';

const TAGS = { running: '渲染中', queued: '排队中', idle: '未渲染', done: '完成', stale: '已过期', failed: '失败', cancelled: '已取消' };

// The state a status row shows, as the back end reports it.
function expectedTag(r) {
  if (r.queue_state !== 'idle') return TAGS[r.queue_state];
  if (!r.latest) return TAGS.idle;
  if (r.latest.status === 'done') return r.stale ? TAGS.stale : TAGS.done;
  return r.latest.error === '已取消' ? TAGS.cancelled : TAGS.failed;
}

export async function variantsSteps({ page, context, base, call, step, expectEqual, expectTrue, dataHome, screenshotDir }) {
  if (!hasFfmpeg) {
    await step('variants: skipped without ffmpeg', async () => {});
    return;
  }
  const shot = screenshotter(page, screenshotDir);
  const toast = toastWaiter(page);
  await withFileDialogs(context);
  await page.setViewportSize({ width: 1440, height: 960 });

  const { work, chapter, shotIds } = await makeFilmWork(call, dataHome, { title: '变体测试' });
  const src = join(dataHome, 'variant-src');
  mkdirSync(src, { recursive: true });
  const tones = [makeTone(join(src, '雨声.wav'), { secs: 3, freq: 330 }), makeTone(join(src, '钢琴.wav'), { secs: 3, freq: 550 })];
  const list = () => call('list_variant_films', { chapterId: chapter });
  const dialog = page.getByTestId('variants-dialog');
  const row = (id) => dialog.locator(`tr[data-variant-id="${id}"]`);
  const stateOf = (id) => row(id).getByTestId('variant-state').innerText();
  const until = async (what, test, timeout = 60_000) => {
    const end = Date.now() + timeout;
    for (;;) {
      const v = await test();
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await page.waitForTimeout(150);
    }
  };
  let ids = [];

  await step('variants: two imported musics × two transitions make four variants', async () => {
    await openStoryboard(page, base, work, '列表');
    await page.getByTestId('sb-variants').click();
    await dialog.getByText('本章还没有变体，到「批量新建」里勾选维度生成').waitFor();
    await dialog.getByRole('tab', { name: '批量新建' }).click();
    const create = dialog.getByTestId('variant-create');
    for (const tone of tones) {
      await answerDialogs(page, tone);
      await create.getByRole('button', { name: '导入音频…' }).click();
      await toast('音频已导入（不会改作品自己的背景音乐）');
    }
    await until('both imports ticked', async () => (await create.locator('.ant-checkbox-wrapper-checked').count()) === 2);
    await create.getByText('叠化', { exact: true }).click();
    await create.getByText('无（硬切）', { exact: true }).click();
    expectEqual(await dialog.getByTestId('variant-count').innerText(), '组合数：2 × 1 × 2 × 1 = 4 / 上限 12', 'count line');
    const names = await create.locator('input[aria-label="变体名"]').evaluateAll((l) => l.map((i) => i.value));
    expectEqual(names.length, 4, 'four combinations listed');
    expectTrue(names.every((n) => /^BGM-音乐\d · (叠化|硬切)$/.test(n)), `default names: ${names.join(' | ')}`);
    await shot('variants-create.png');
    await create.getByRole('button', { name: '生成 4 个变体并加入队列' }).click();
    await toast('已新建 4 个变体并加入渲染队列');
    await dialog.getByRole('tab', { name: '变体队列（4）' }).waitFor();
    const rows = await list();
    ids = rows.map((r) => r.variant.id);
    expectEqual(rows.length, 4, 'four variants in the back end');
    for (const r of rows) await row(r.variant.id).getByText(r.variant.name, { exact: true }).waitFor();
  });

  await step('variants: they render in order; one cancelled while queued shows 已取消', async () => {
    const last = ids[3];
    await until('the last variant queued in the back end', async () => (await list()).find((r) => r.variant.id === last)?.queue_state === 'queued', 20_000);
    await row(last).getByRole('button', { name: '取消' }).click();
    await until('the queue drained', async () => (await list()).every((r) => r.queue_state === 'idle' && r.latest && r.latest.status !== 'running'), 120_000).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify((await list()).map((r) => [r.queue_state, r.latest?.status, r.latest?.error]))}`);
    });
    const rows = await list();
    await until('the page caught up', async () => {
      for (const r of rows) if ((await stateOf(r.variant.id)) !== expectedTag(r)) return false;
      return true;
    });
    expectEqual(rows.map(expectedTag), ['完成', '完成', '完成', '已取消'], 'states in the back end');
    await until('durations read', async () => /^\d+\.\ds$/.test(await row(ids[0]).getByTestId('variant-duration').innerText()));
    await shot('variants-queue.png');
  });

  await step('variants: the queue keeps its tags readable, its headers over their columns and its actions whole, at 1440×960 and 900×600', async () => {
    const faults = () =>
      dialog.evaluate((root) => {
        const out = [];
        const heads = [...root.querySelectorAll('.ant-table-header th')].filter((th) => th.getBoundingClientRect().width > 0);
        const cells = [...root.querySelectorAll('.ant-table-body tr[data-variant-id]:first-child td')];
        if (heads.length < cells.length) out.push(`${heads.length} headers over ${cells.length} cells`);
        cells.forEach((td, i) => {
          const [h, c] = [heads[i].getBoundingClientRect(), td.getBoundingClientRect()];
          if (Math.abs(h.left - c.left) > 1.5 || Math.abs(h.width - c.width) > 1.5) out.push(`header "${heads[i].textContent}" at ${h.left}+${h.width}, its column at ${c.left}+${c.width}`);
        });
        for (const tag of root.querySelectorAll('.variant-param')) {
          const r = tag.getBoundingClientRect();
          if (r.width < 48) out.push(`tag "${tag.textContent}" ${Math.round(r.width)} px wide`);
        }
        const body = root.querySelector('.ant-table-body').getBoundingClientRect();
        for (const b of root.querySelectorAll('tr[data-variant-id] button')) {
          const span = b.querySelector('span') ?? b;
          const r = b.getBoundingClientRect();
          if (span.scrollWidth > span.clientWidth + 1 || r.right > b.closest('td').getBoundingClientRect().right + 1) out.push(`button "${b.textContent}" cut`);
          // The actions stay in sight while the table scrolls across.
          if (r.width > 0 && (r.left < body.left || r.right > body.right + 1)) out.push(`button "${b.textContent}" out of sight`);
        }
        return out;
      });
    for (const [width, height] of [
      [1440, 960],
      [900, 600],
    ]) {
      await page.setViewportSize({ width, height });
      await page.waitForTimeout(200);
      await until(`the queue laid out at ${width}`, async () => (await faults()).length === 0, 5_000).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await faults())}`);
      });
      await shot(`variants-queue-${width}.png`);
    }
    await page.setViewportSize({ width: 1440, height: 960 });
  });

  await step('variants: a new clip for a shot makes the finished variants stale, saying what changed', async () => {
    await call('import_shot_video', { shotId: shotIds[1], srcPath: makeClip(join(src, 'new.mp4'), { secs: 1, index: 0 }) });
    const rows = await list();
    const done = rows.filter((r) => r.latest_done);
    expectTrue(done.length === 3 && done.every((r) => r.stale === true), `the back end reports them stale: ${JSON.stringify(rows.map((r) => [r.stale, r.stale_changes, r.stale_reason]))}`);
    // The pointer coming back into the dialog reads the list again.
    await page.waitForTimeout(1100);
    await page.mouse.move(2, 2);
    await dialog.hover();
    for (const r of done) {
      await until(`variant ${r.variant.id} stale`, async () => (await stateOf(r.variant.id)) === '已过期', 10_000);
      const changes = await row(r.variant.id).getByTestId('variant-changes').innerText();
      expectTrue(changes.startsWith('变了：') && changes.includes(r.stale_changes[0]), `change text: ${changes}`);
    }
    await dialog.getByRole('button', { name: '重渲已过期（3）' }).waitFor();
    await shot('variants-stale.png');
  });

  await step('variants: two finished variants play side by side in step', async () => {
    for (const id of ids.slice(0, 2)) await row(id).locator('.ant-checkbox-input').check();
    await dialog.getByRole('button', { name: '对比所选' }).click();
    const players = dialog.getByTestId('compare-player');
    await until('two players', async () => (await players.count()) === 2);
    await players.evaluateAll((vs) =>
      Promise.all(vs.map((v) => (v.readyState >= 1 ? null : new Promise((r, j) => (v.addEventListener('loadedmetadata', r, { once: true }), v.addEventListener('error', () => j(new Error('player failed')), { once: true })))))),
    );
    await dialog.getByRole('button', { name: '▶ 同步播放' }).click();
    const times = () => players.evaluateAll((vs) => vs.map((v) => v.currentTime));
    await until('the first player past 0.8 s', async () => (await times())[0] > 0.8, 15_000);
    await page.waitForTimeout(300);
    const [a, b] = await times();
    expectTrue(b > 0.5 && Math.abs(a - b) < 0.4, `players in step: ${a} / ${b}`);
    await shot('variants-compare.png');
    await dialog.getByRole('button', { name: '⏸ 全部暂停' }).click();
  });

  await step('variants: two variants exported after a dry run of their names', async () => {
    const dest = join(dataHome, 'variant-out');
    mkdirSync(dest, { recursive: true });
    if (!(await dialog.isVisible())) {
      await page.getByTestId('sb-variants').click();
      for (const id of ids.slice(0, 2)) await row(id).locator('.ant-checkbox-input').check();
    }
    // The cover options answer only after the export, as on a loaded machine:
    // their arrival must not take back the finished export's list.
    let releaseCoverOptions;
    const coverOptionsHeld = new Promise((r) => (releaseCoverOptions = r));
    const holdCoverOptions = async (route) => {
      if ((route.request().postData() ?? '').includes('"cmd":"get_film_cover_options"')) await coverOptionsHeld;
      await route.continue();
    };
    await page.route('**/__scrivane/invoke', holdCoverOptions);
    await dialog.getByRole('tab', { name: /变体队列/ }).click();
    await dialog.getByRole('button', { name: '导出所选（2）…' }).click();
    const exp = page.getByTestId('variant-export');
    await exp.getByText('2 个变体的成片已过期', { exact: false }).waitFor();
    await answerDialogs(page, dest);
    await exp.getByRole('button', { name: '选择文件夹…' }).click();
    await until('the plan', async () => (await exp.getByTestId('variant-export-item').count()) === 2);
    const planned = await exp.getByTestId('variant-export-item').allInnerTexts();
    expectTrue(planned.every((t) => t.startsWith('变体测试_第1章_') && t.endsWith('.mp4')), `plan: ${planned.join(' | ')}`);
    expectEqual(readdirSync(dest).length, 0, 'the dry run wrote nothing');
    await shot('variants-export.png');
    await exp.getByRole('button', { name: '导出 2 个' }).click();
    await toast('已导出 2 个变体成片');
    await exp.getByRole('button', { name: '再导出一份' }).waitFor();
    const optionsAnswered = page.waitForResponse((r) => (r.request().postData() ?? '').includes('"cmd":"get_film_cover_options"'));
    releaseCoverOptions();
    await optionsAnswered;
    await page.unroute('**/__scrivane/invoke', holdCoverOptions);
    await page.waitForTimeout(300);
    expectEqual(await exp.getByRole('button', { name: '再导出一份' }).count(), 1, 'the finished export stays listed');
    for (const name of planned) expectTrue(existsSync(join(dest, name)), `written: ${name}`);
  });
}
