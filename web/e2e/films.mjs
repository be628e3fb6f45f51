// The chapter film with real ffmpeg: built from the list toolbar with its
// progress texts, played and exported from the film strip, the task centre
// and its retry, the editing-app draft, the studio's stale dot and film tab,
// and the fit mode and subtitles seen in the frames of the next film.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { answerDialogs, lastDialog, withFileDialogs } from './fileDialogs.mjs';
import { hasFfmpeg, makeClip, makeFilmWork, openStoryboard } from './filmWork.mjs';

const W = 1080;
const H = 1920;

export async function filmsSteps({ page, context, base, call, step, expectEqual, expectTrue, dataHome, screenshotDir }) {
  if (!hasFfmpeg) {
    console.log('     (no ffmpeg on this machine: no films here)');
    return;
  }
  const shot = async (name) => {
    const path = join(screenshotDir, name);
    await page.screenshot({ path });
    console.log(`     screenshot: ${path}`);
  };
  await withFileDialogs(context);
  const appDir = join(dataHome, 'com.scrivane.app');
  const db = join(appDir, 'app.db');
  const sql = (q, readonly = true) => execFileSync('sqlite3', [...(readonly ? ['-readonly'] : []), db, q], { encoding: 'utf8' }).trim();
  const toast = (text, timeout = 30_000) => page.locator('.ant-message').getByText(text, { exact: true }).first().waitFor({ timeout });
  const { work, chapter, shotIds } = await makeFilmWork(call, dataHome, { dub: true });
  const filmButton = page.getByTestId('film-job');
  const newestFilmFile = async () => {
    const t = (await call('list_film_tasks', { chapterId: chapter })).find((f) => f.status === 'done');
    expectTrue(!!t?.result_path, 'there is a finished film');
    return join(appDir, t.result_path);
  };
  const duration = (video) =>
    video.evaluate(
      (v) =>
        new Promise((resolve, reject) => {
          if (v.readyState >= 1) return resolve(v.duration);
          v.addEventListener('loadedmetadata', () => resolve(v.duration), { once: true });
          v.addEventListener('error', () => reject(new Error(`the player failed: ${v.error?.code} ${v.currentSrc}`)), { once: true });
        }),
    );
  /** The film question: picks a transition when given and starts the build. */
  const build = async (transition) => {
    await filmButton.click();
    const dialog = page.getByRole('dialog', { name: '生成本章成片' });
    await dialog.getByText('将把本章已出视频的分镜（含配音）用 ffmpeg 拼成竖屏成片 mp4。首次会自动下载 ffmpeg（约 80MB，需联网），合成按镜耗时。').waitFor();
    if (transition) {
      await dialog.getByLabel('镜头转场').click();
      await page.locator('.ant-select-dropdown:visible').getByText(transition, { exact: true }).click();
    }
    return dialog;
  };

  await step('films: the list builds the chapter film and its button follows the progress', async () => {
    await openStoryboard(page, base, work, '列表');
    expectEqual(await page.getByTestId('film-strip').count(), 0, 'no film strip before the first film');
    const dialog = await build();
    await dialog.getByLabel('镜头转场').click();
    const options = page.locator('.ant-select-dropdown:visible .ant-select-item-option');
    expectEqual(await options.allTextContents(), ['叠化（推荐）', '黑场过渡', '左滑', '无（硬切）'], 'the list offers four transitions');
    await options.first().click();
    await shot('films-question.png');
    // Every text the button shows, as React writes it.
    await page.evaluate(() => {
      const el = document.querySelector('[data-testid="film-job"]');
      window.__filmTexts = [el.textContent];
      new MutationObserver(() => {
        const t = el.textContent;
        if (window.__filmTexts.at(-1) !== t) window.__filmTexts.push(t);
      }).observe(el, { subtree: true, childList: true, characterData: true });
    });
    await dialog.getByRole('button', { name: '开始生成' }).click();
    await toast('本章成片完成', 60_000);
    const texts = await page.evaluate(() => window.__filmTexts);
    console.log(`     texts: ${texts.join(' → ')}`);
    const at = (t) => texts.indexOf(t);
    expectTrue(at('合成分镜 1/3') > 0 && at('合成分镜 1/3') < at('合成分镜 3/3'), 'the shots are muxed one by one');
    expectTrue(at('合成分镜 3/3') < at('拼接成片中…'), 'the join follows the shots');
    expectEqual(texts.at(-1), '生成本章成片', 'the button is idle again');
  });

  await step('films: the film strip plays the film and exports it', async () => {
    const strip = page.getByTestId('film-strip');
    await strip.getByText('已完成').waitFor();
    await strip.getByRole('button', { name: /预览$/ }).click();
    const secs = await duration(strip.getByTestId('film-player'));
    // Three one-second shots joined with two 0.3 s cross-fades.
    expectTrue(secs > 2 && secs < 3.2, `the film plays for about 2.4 s (${secs})`);
    await shot('films-strip.png');
    const dest = join(dataHome, 'out', 'chapter.mp4');
    mkdirSync(join(dataHome, 'out'), { recursive: true });
    await answerDialogs(page, dest);
    await strip.getByRole('button', { name: /导出$/ }).click();
    await toast('成片已导出');
    expectEqual((await lastDialog(page)).options.defaultPath, '本章成片.mp4', 'proposed name');
    expectTrue(existsSync(dest) && statSync(dest).size === statSync(await newestFilmFile()).size, 'the exported file is the film');
    await strip.getByRole('button', { name: /收起预览$/ }).click();
    expectEqual(await strip.getByTestId('film-player').count(), 0, 'the preview folds away');
  });

  await step('films: the task centre lists the chapter tasks and retries a failed film', async () => {
    // A build that failed earlier, as the back end records it.
    sql(`INSERT INTO film_task (project_id, chapter_id, status, error, created_at, updated_at) VALUES (${work}, ${chapter}, 'failed', '测试失败', '2000-01-01 00:00:00', '2000-01-01 00:00:00')`, false);
    await page.getByTestId('task-centre').click();
    const drawer = page.locator('.ant-drawer').filter({ hasText: '任务中心 · 本章' });
    await drawer.getByText('失败', { exact: true }).waitFor();
    const rows = drawer.locator('.ant-table-tbody tr.ant-table-row');
    const cells = async () => (await rows.allInnerTexts()).map((r) => r.split('\t').slice(0, 3).join(' '));
    const listed = await cells();
    expectEqual(listed.length, 8, 'three clips, three dubbings and two films');
    expectEqual(listed[0], '成片 本章 已完成', 'the newest film comes first');
    expectEqual(listed.at(-1), '成片 本章 失败', 'the old failure comes last');
    expectTrue(listed.includes('视频 镜1 已完成') && listed.includes('配音 镜3 已完成'), 'shot tasks name their shots');
    await shot('films-task-centre.png');
    await rows.last().getByRole('button', { name: '重试' }).click();
    await toast('已重试', 60_000);
    await drawer.getByText('成片', { exact: true }).nth(2).waitFor();
    expectEqual(sql(`SELECT count(*) FROM film_task WHERE chapter_id = ${chapter} AND status = 'done'`), '2', 'the retry built another film');
    await drawer.locator('.ant-drawer-close').click();
  });

  await step('films: the editing-app draft is written to the chosen folder', async () => {
    const drafts = join(dataHome, 'drafts');
    mkdirSync(drafts, { recursive: true });
    await answerDialogs(page, drafts);
    await page.getByTestId('sb-export').hover();
    await page.getByRole('menuitem', { name: '设置剪映草稿目录…' }).click();
    await toast('已设置剪映草稿目录，下次导出剪映草稿将写入这里');
    expectEqual((await lastDialog(page)).options.title, '选择剪映草稿目录（剪映『设置 → 草稿位置』里的那个路径）', 'folder dialog title');
    await page.getByTestId('sb-export').hover();
    const entries = await page.getByRole('menuitem').allTextContents();
    expectEqual(
      entries,
      ['导出剪映草稿（可继续编辑）', '导出条漫长图 (.png)', '导出脚本 Markdown (.md)', '导出脚本纯文本 (.txt)', '导出脚本 JSON (.json)', '设置剪映草稿目录…'],
      'export menu',
    );
    await page.getByRole('menuitem', { name: '导出剪映草稿（可继续编辑）' }).click();
    const report = page.getByTestId('draft-report');
    await report.waitFor({ timeout: 60_000 });
    await report.getByText('已纳入 3/3 个分镜', { exact: true }).waitFor();
    await report.getByText(/^打开剪映即可在草稿箱看到/).waitFor();
    const where = (await report.getByText(/^位置：/).textContent()).slice('位置：'.length);
    expectTrue(where.startsWith(drafts) && existsSync(where) && readdirSync(where).length > 0, `the draft folder is filled (${where})`);
    await shot('films-draft.png');
    await page.locator('.ant-modal-confirm').getByRole('button').last().click();
  });

  await step('films: the studio flags a film older than a clip and clears it with a new film', async () => {
    // Times have one-second steps: the new clip must be a second younger than the film.
    await new Promise((r) => setTimeout(r, 1100));
    const landscape = makeClip(join(dataHome, 'film-src', 'wide.mp4'), { size: '640x360', index: 1 });
    await call('import_shot_video', { shotId: shotIds[0], srcPath: landscape });
    await openStoryboard(page, base, work, '编排');
    const dot = page.getByTestId('film-stale').locator('.ant-badge-dot');
    await dot.waitFor();
    await page.getByTestId('media-top-tab').getByText('完整片').click();
    await page.getByTestId('film-tab-stale').waitFor();
    await shot('films-studio-stale.png');
    const dialog = await build('白场过渡');
    await dialog.getByRole('button', { name: '开始生成' }).click();
    await toast('本章成片完成，可在导出里取用', 60_000);
    await dot.waitFor({ state: 'detached' });
    await page.getByText('整章完整成片 · 竖屏 9:16').waitFor();
  });

  await step('films: the studio film tab plays the film, exports it and writes a draft', async () => {
    const secs = await duration(page.getByTestId('studio-film'));
    expectTrue(secs > 2 && secs < 3.2, `the film plays (${secs})`);
    const dest = join(dataHome, 'out', 'studio.mp4');
    await answerDialogs(page, dest);
    await page.getByRole('button', { name: /导出成片$/ }).click();
    await toast('成片已导出');
    expectEqual((await lastDialog(page)).options.defaultPath, '成片.mp4', 'proposed name');
    expectTrue(existsSync(dest) && statSync(dest).size > 10_000, 'the film was written');
    await page.getByRole('button', { name: /导出剪映草稿$/ }).click();
    const report = page.getByTestId('draft-report');
    await report.waitFor({ timeout: 60_000 });
    expectEqual(await report.getByText(/^打开剪映即可/).count(), 0, 'the studio leaves out the note');
    await shot('films-studio-tab.png');
    await page.locator('.ant-modal-confirm').getByRole('button').last().click();
  });

  await step('films: fit mode and subtitles change the next film', async () => {
    const frame = (file, secs) =>
      execFileSync('ffmpeg', ['-v', 'error', '-ss', String(secs), '-i', file, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], { maxBuffer: 8 << 20 });
    const diff = (a, b, y0, y1) => {
      let sum = 0;
      for (let i = y0 * W; i < y1 * W; i++) sum += Math.abs(a[i] - b[i]);
      return sum / ((y1 - y0) * W);
    };
    const films = {};
    for (const [name, fit, subs] of [
      ['blur', 'blur', 'off'],
      ['crop', 'crop', 'off'],
      ['cropSubs', 'crop', 'on'],
    ]) {
      await call('set_config', { key: 'film_fit_mode', value: fit });
      await call('set_config', { key: 'film_subtitle_burn_novel', value: subs });
      const dialog = await build();
      await dialog.getByRole('button', { name: '开始生成' }).click();
      await toast('本章成片完成，可在导出里取用', 60_000);
      await page.locator('.ant-message-notice').last().waitFor({ state: 'detached' }).catch(() => {});
      films[name] = frame(await newestFilmFile(), 0.4);
      expectEqual(films[name].length, W * H, `${name}: a 1080×1920 frame`);
    }
    // The landscape clip: blurred fill above and below the picture, or the picture cropped to fill.
    const band = diff(films.blur, films.crop, 0, 300);
    expectTrue(band > 8, `blur and crop differ above the picture (${band.toFixed(1)})`);
    const top = diff(films.crop, films.cropSubs, 0, 1200);
    const bottom = diff(films.crop, films.cropSubs, 1200, H);
    expectTrue(top < 1 && bottom > top + 0.5, `subtitles change only the lower part (${top.toFixed(2)} / ${bottom.toFixed(2)})`);
  });
}
