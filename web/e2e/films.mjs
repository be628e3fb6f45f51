// The chapter film with real ffmpeg: built from the list toolbar with its
// progress texts, played and exported from the film strip, the task centre
// and its retry, the editing-app draft, the studio's stale dot and film tab,
// and the fit mode and subtitles seen in the frames of the next film.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { png } from './fakeImage.mjs';
import { join } from 'node:path';
import { answerDialogs, lastDialog, withFileDialogs } from './fileDialogs.mjs';
import { hasFfmpeg, makeClip, makeFilmWork, mediaDuration, openStoryboard } from './filmWork.mjs';
import { clickMenuItem, dialogSettled, openSelectList, pickSelectOption } from './harness.mjs';
import { screenshotter, workWithShots } from './kit.mjs';

const W = 1080;
const H = 1920;

export async function filmsSteps({ page, context, base, restart, call, step, expectEqual, expectSoon, expectTrue, dataHome, screenshotDir, settingOnce }) {
  if (!hasFfmpeg) {
    console.log('     (no ffmpeg on this machine: no films here)');
    return;
  }
  const shot = screenshotter(page, screenshotDir);
  await withFileDialogs(context);
  const appDir = join(dataHome, 'com.scrivane.app');
  const db = join(appDir, 'app.db');
  const sql = (q, readonly = true) => execFileSync('sqlite3', [...(readonly ? ['-readonly'] : []), db, q], { encoding: 'utf8' }).trim();
  const toast = (text, timeout = 30_000) => page.locator('.ant-message').getByText(text, { exact: true }).first().waitFor({ timeout });
  const { work, chapter, shotIds } = await makeFilmWork(call, dataHome, { scenes: ['雨夜街头', '咖啡店门口'], dub: true });
  // The editing-app draft is made of the shots' pictures.
  for (const [i, id] of shotIds.entries()) {
    const path = join(dataHome, 'film-src', `p${i}.png`);
    writeFileSync(path, png([60 + i * 60, 120, 200 - i * 50], 90, 160, 5 + i));
    await call('import_shot_image', { shotId: id, srcPath: path });
  }
  const taskCount = () =>
    Number(sql(`SELECT (SELECT count(*) FROM media_task m JOIN storyboard_shot s ON m.shot_id = s.id WHERE s.chapter_id = ${chapter}) + (SELECT count(*) FROM film_task WHERE chapter_id = ${chapter} AND variant_id IS NULL)`));
  const filmButton = page.getByTestId('film-job');
  /** A setting the dialog stored; an unset one stands for the default. */
  const expectSetting = async (key, want, isDefault) => {
    const got = isDefault ? await call('get_config', { key }).catch(() => null) : await settingOnce(key, want);
    expectTrue(got === want || (isDefault && got === null), `setting ${key} is ${want} (${got})`);
  };
  const newestFilmFile = async () => {
    const t = (await call('list_film_tasks', { chapterId: chapter })).find((f) => f.status === 'done');
    expectTrue(!!t?.result_path, 'there is a finished film');
    return join(appDir, t.result_path);
  };
  const probe = (file) => Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file], { encoding: 'utf8' }).trim());
  /** The list layout, opened unless a step before left it open. */
  const onList = async () => {
    if (!(await page.getByTestId('storyboard-list').isVisible().catch(() => false))) await openStoryboard(page, base, work, '列表');
  };
  /** The draft's success dialog; a failure toast ends the wait with its text. */
  const draftReport = async () => {
    const report = page.getByTestId('draft-report');
    const failed = page.locator('.ant-message-error');
    await report.or(failed).first().waitFor({ timeout: 60_000 });
    if (await failed.count()) throw new Error(`the draft failed: ${await failed.first().textContent()}`);
    return report;
  };
  const doneFilms = async () => (await call('list_film_tasks', { chapterId: chapter })).filter((f) => f.status === 'done').length;
  /** The film question: picks a transition when given and starts the build; the download is told only without ffmpeg. */
  const build = async (transition, hasFfmpeg = true) => {
    await filmButton.click();
    const dialog = page.getByRole('dialog', { name: '生成本章成片' });
    await dialog
      .getByText(
        hasFfmpeg
          ? '将把本章已出视频的分镜（含配音）用 ffmpeg 拼成竖屏成片 mp4，合成按镜耗时。'
          : '将把本章已出视频的分镜（含配音）用 ffmpeg 拼成竖屏成片 mp4。首次会自动下载 ffmpeg（约 80MB，需联网），合成按镜耗时。',
        { exact: true },
      )
      .waitFor();
    await dialogSettled(page, dialog);
    if (transition) await pickSelectOption(page, dialog.getByLabel('镜头转场'), transition);
    return dialog;
  };

  await step('films: the list builds the chapter film and its button follows the progress', async () => {
    await openStoryboard(page, base, work, '列表');
    expectEqual(await page.getByTestId('film-strip').count(), 0, 'no film strip before the first film');
    const dialog = await build();
    const options = (await openSelectList(page, dialog.getByLabel('镜头转场'))).locator('.ant-select-item-option');
    await expectSoon(() => options.allTextContents(), ['叠化（推荐）', '黑场过渡', '左滑', '无（硬切）'], 'the list offers four transitions');
    await pickSelectOption(page, dialog.getByLabel('镜头转场'), '叠化（推荐）');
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
    await toast('本章成片完成', 180_000);
    const texts = await page.evaluate(() => window.__filmTexts);
    console.log(`     texts: ${texts.join(' → ')}`);
    const at = (t) => texts.indexOf(t);
    // The count is of the shots already muxed. The two shots render side by
    // side, so they can finish within one frame and 1/2 never shows.
    expectTrue(at('准备中…') > 0 && at('准备中…') < at('合成分镜 0/2') && at('合成分镜 0/2') < at('拼接成片中…'), 'the shots are muxed before the join');
    expectTrue(at('合成分镜 1/2') === -1 || (at('合成分镜 0/2') < at('合成分镜 1/2') && at('合成分镜 1/2') < at('拼接成片中…')), 'the count only rises');
    // The last stage can pass within one frame as well.
    expectTrue(at('即将完成…') === -1 || at('拼接成片中…') < at('即将完成…'), 'the finish follows the join');
    expectEqual(texts.at(-1), '生成本章成片', 'the button is idle again');
  });

  await step('films: the film strip plays the film and exports it', async () => {
    await onList();
    const strip = page.getByTestId('film-strip');
    await strip.getByText('已完成').waitFor();
    await strip.getByRole('button', { name: /预览$/ }).click();
    const secs = await mediaDuration(strip.getByTestId('film-player'));
    const want = probe(await newestFilmFile());
    expectTrue(Math.abs(secs - want) < 0.15 && want > 2, `the player plays the whole film (${secs} for ${want})`);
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

  await step('films: the editing-app draft is written to the chosen folder', async () => {
    const drafts = join(dataHome, 'drafts');
    mkdirSync(drafts, { recursive: true });
    await onList();
    await answerDialogs(page, drafts);
    await page.getByTestId('sb-export').hover();
    await clickMenuItem(page, page.getByRole('menuitem', { name: '设置剪映草稿目录…' }));
    await toast('已设置剪映草稿目录，下次导出剪映草稿将写入这里');
    expectEqual((await lastDialog(page)).options.title, '选择剪映草稿目录（剪映『设置 → 草稿位置』里的那个路径）', 'folder dialog title');
    // A re-render after the folder was set can close the menu under a still
    // pointer, and on a loaded machine no later hover reopened it: the menu
    // is read on a freshly loaded page (the folder is stored, so it is still
    // set there). A read without an open menu leaves and enters again, then
    // gives a loaded machine time to open it.
    await page.mouse.move(0, 0);
    await page.reload();
    await page.getByTestId('storyboard-list').waitFor();
    await expectSoon(
      async () => {
        if (!(await page.getByRole('menuitem').count())) {
          await page.mouse.move(0, 0);
          await page.getByTestId('sb-export').hover();
          await page.getByRole('menuitem').first().waitFor({ timeout: 8000 }).catch(() => {});
        }
        return page.getByRole('menuitem').allTextContents();
      },
      ['导出剪映草稿（可继续编辑）', '导出条漫长图 (.png)', '导出封面 (.png)…', '导出发布清单（成片 + 封面 + 发布说明）…', '导出脚本 Markdown (.md)', '导出脚本纯文本 (.txt)', '导出脚本 JSON (.json)', '设置剪映草稿目录…'],
      'export menu',
      30_000,
    );
    // The same re-render can close the menu between that read and the click.
    const entry = page.getByRole('menuitem', { name: '导出剪映草稿（可继续编辑）' });
    for (const end = Date.now() + 30_000; ; ) {
      if (!(await entry.isVisible())) {
        await page.mouse.move(0, 0);
        await page.getByTestId('sb-export').hover();
        await entry.waitFor({ timeout: 8000 }).catch(() => {});
      }
      try {
        // Neither on its way in nor out: a click meanwhile can be lost.
        const menu = await page.locator('.ant-dropdown').filter({ has: entry }).last().elementHandle({ timeout: 3000 });
        await page.waitForFunction((el) => !/-(appear|enter|leave)\b|-hidden\b/.test(el.className), menu, { timeout: 3000 });
        await entry.click({ timeout: 3000 });
        break;
      } catch (e) {
        if (Date.now() > end) throw e;
      }
    }
    const report = await draftReport();
    await report.getByText('已纳入 2/2 个分镜', { exact: true }).waitFor();
    await report.getByText(/^打开剪映即可在草稿箱看到/).waitFor();
    const where = (await report.getByText(/^位置：/).textContent()).slice('位置：'.length);
    expectTrue(where.startsWith(drafts) && existsSync(where) && readdirSync(where).length > 0, `the draft folder is filled (${where})`);
    await shot('films-draft.png');
    await dialogSettled(page, page.locator('.ant-modal-confirm').last());
    await page.locator('.ant-modal-confirm').getByRole('button').last().click();
  });

  await step('films: the studio flags a film older than a clip; the task centre retries a failed film, which clears it', async () => {
    // Times have one-second steps: the new clip must be a second younger than the film.
    await new Promise((r) => setTimeout(r, 1100));
    const landscape = makeClip(join(dataHome, 'film-src', 'wide.mp4'), { size: '640x360', index: 1 });
    await call('import_shot_video', { shotId: shotIds[0], srcPath: landscape });
    // A build that failed long ago, as the back end records it.
    sql(`INSERT INTO film_task (project_id, chapter_id, status, error, created_at, updated_at) VALUES (${work}, ${chapter}, 'failed', '测试失败', '2000-01-01 00:00:00', '2000-01-01 00:00:00')`, false);
    await openStoryboard(page, base, work, '编排');
    const dot = page.getByTestId('film-stale').locator('.ant-badge-dot');
    await dot.waitFor();
    await page.getByTestId('media-top-tab').getByText('完整片').click();
    await page.getByTestId('film-tab-stale').waitFor();
    await shot('films-studio-stale.png');

    await page.getByTestId('task-centre').click();
    const drawer = page.locator('.ant-drawer').filter({ hasText: '任务中心 · 本章' });
    await drawer.getByText('失败', { exact: true }).waitFor();
    const rows = drawer.locator('.ant-table-tbody tr.ant-table-row');
    const listed = (await rows.allInnerTexts()).map((r) => r.split('\t').slice(0, 3).join(' '));
    expectEqual(listed.length, taskCount(), 'one row per task of the chapter');
    expectEqual(listed[0], '视频 镜1 完成', 'the newest task, the new clip, comes first');
    expectEqual(listed.at(-1), '成片 本章 失败', 'the old failure comes last');
    expectTrue(listed.includes('成片 本章 完成') && listed.includes('配音 镜2 完成'), 'films and shot tasks are listed');
    await shot('films-task-centre.png');
    await rows.last().getByRole('button', { name: '重试' }).click();
    await toast('已重试', 60_000);
    expectEqual(sql(`SELECT count(*) FROM film_task WHERE chapter_id = ${chapter} AND status = 'done'`), '2', 'the retry built another film');
    await drawer.locator('.ant-drawer-close').click();
    await dot.waitFor({ state: 'detached' });
    await page.getByText('整章完整成片 · 竖屏 9:16').waitFor();
  });

  const onFilmTab = async () => {
    if (await page.getByTestId('studio-film').isVisible().catch(() => false)) return;
    await openStoryboard(page, base, work, '编排');
    await page.getByTestId('media-top-tab').getByText('完整片').click();
  };
  await step('films: the studio film tab plays the film, exports it and writes a draft', async () => {
    await onFilmTab();
    const secs = await mediaDuration(page.getByTestId('studio-film'));
    const want = probe(await newestFilmFile());
    expectTrue(Math.abs(secs - want) < 0.15 && want > 2, `the film tab plays the newest film (${secs} for ${want})`);
    const dest = join(dataHome, 'out', 'studio.mp4');
    await answerDialogs(page, dest);
    await page.getByRole('button', { name: /导出成片$/ }).click();
    await toast('成片已导出');
    expectEqual((await lastDialog(page)).options.defaultPath, '成片.mp4', 'proposed name');
    expectTrue(existsSync(dest) && statSync(dest).size > 10_000, 'the film was written');
    await page.getByRole('button', { name: /导出剪映草稿$/ }).click();
    const report = await draftReport();
    expectEqual(await report.getByText(/^打开剪映即可/).count(), 0, 'the studio leaves out the note');
    await shot('films-studio-tab.png');
    await dialogSettled(page, page.locator('.ant-modal-confirm').last());
    await page.locator('.ant-modal-confirm').getByRole('button').last().click();
  });

  await step('films: fit mode and subtitles change the next film', async () => {
    await onFilmTab();
    const frame = (file, secs) =>
      execFileSync('ffmpeg', ['-v', 'error', '-ss', String(secs), '-i', file, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], { maxBuffer: 8 << 20 });
    const diff = (a, b, y0, y1) => {
      let sum = 0;
      for (let i = y0 * W; i < y1 * W; i++) sum += Math.abs(a[i] - b[i]);
      return sum / ((y1 - y0) * W);
    };
    // The retried film: blurred fill, no subtitles, cross-fades.
    const blurFile = await newestFilmFile();
    const dialog = await build();
    const options = (await openSelectList(page, dialog.getByLabel('镜头转场'))).locator('.ant-select-item-option');
    await expectSoon(() => options.allTextContents(), ['叠化（推荐）', '黑场过渡', '白场过渡', '无（硬切）'], 'the studio offers four transitions');
    await pickSelectOption(page, dialog.getByLabel('镜头转场'), '叠化（推荐）');
    await pickSelectOption(page, dialog.getByTestId('film-fit-mode').getByRole('combobox', { name: '画幅适配' }), '裁切铺满');
    await expectSetting('film_fit_mode', 'crop');
    await dialog.getByRole('switch', { name: '烧录字幕' }).click();
    const end = Date.now() + 5000;
    while (!(await call('get_film_subtitle_options', { projectId: work })).burn && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    expectTrue((await call('get_film_subtitle_options', { projectId: work })).burn, 'the subtitle switch is stored');
    await shot('films-settings.png');
    const before = await doneFilms();
    await dialog.getByRole('button', { name: '开始生成' }).click();
    await toast('本章成片完成，可在导出里取用', 180_000);
    expectEqual(await doneFilms(), before + 1, 'one more film');
    const cropFile = await newestFilmFile();
    const length = probe(cropFile);
    expectTrue(Math.abs(length - probe(blurFile)) < 0.05, 'both films have the same timeline');
    // Shot 1 is landscape: blurred fill above and below the picture, or the picture cropped to fill.
    const [blur1, crop1] = [frame(blurFile, 0.4), frame(cropFile, 0.4)];
    expectEqual([blur1.length, crop1.length], [W * H, W * H], 'frames of 1080×1920');
    const band = diff(blur1, crop1, 0, 300);
    expectTrue(band > 8, `blur and crop differ above the picture (${band.toFixed(1)})`);
    for (const [file, at, name] of [[blurFile, 0.4, 'blur'], [cropFile, 0.4, 'crop'], [cropFile, length - 0.5, 'subtitles']])
      execFileSync('ffmpeg', ['-v', 'error', '-y', '-ss', String(at), '-i', file, '-frames:v', '1', '-vf', 'scale=270:480', join(screenshotDir, `films-frame-${name}.png`)]);
    // Shot 2 is upright, where the fit changes nothing: only the subtitle line differs.
    const at = length - 0.5;
    const [blur3, crop3] = [frame(blurFile, at), frame(cropFile, at)];
    const top = diff(blur3, crop3, 0, 1200);
    const bottom = diff(blur3, crop3, 1200, H);
    console.log(`     differences: band ${band.toFixed(1)}, upper ${top.toFixed(2)}, lower ${bottom.toFixed(2)}`);
    expectTrue(top < 1 && bottom > top + 0.5, `subtitles change only the lower part (${top.toFixed(2)} / ${bottom.toFixed(2)})`);
  });

  await step('films: a film of some of the shots says how many were left out and how to bring them in', async () => {
    // The film players of the steps before hold connections of their own.
    await page.goto(`${base}/#/library`);
    await page.reload();
    const some = await makeFilmWork(call, dataHome, { title: '缺镜成片', scenes: ['桥头', '渡口'] });
    await call('save_storyboard_from_draft', {
      projectId: some.work,
      chapterId: some.chapter,
      replace: false,
      source: 'user',
      shots: [{ scene: '江心', shot_type: '中景', action: '船行', image_prompt: '江心，竖屏', dialogue: '', narration: '' }],
    });
    await openStoryboard(page, base, some.work, '列表');
    const dialog = await build();
    await dialog.getByRole('button', { name: '开始生成' }).click();
    // The notice comes with the film's end; a loaded two-core machine renders slowly.
    const notice = '本章 3 个分镜中有 1 个还没有视频，未纳入成片：可用「全章生成视频」（编排视图里为「全章视频」）补齐，或在编排视图里为该镜做静图成片（本机合成，无需 AI 供应商），再重新生成成片';
    await page.locator('.ant-message-warning').getByText(notice, { exact: true }).waitFor({ timeout: 180_000 });
    await shot('films-left-out.png');
    const film = (await call('list_film_tasks', { chapterId: some.chapter })).find((f) => f.status === 'done');
    expectTrue(!!film, 'the film of two shots is made');
  });

  await step('films: a chapter without any clip says there is nothing to build before the film dialog asks anything', async () => {
    const { work: bare, chapter: bareChapter } = await workWithShots(call, {
      title: '无片可合',
      content: '桥头。',
      shots: [{ scene: '桥头', shot_type: '中景', action: '人过桥', image_prompt: '桥头，竖屏', dialogue: '', narration: '' }],
    });
    await openStoryboard(page, base, bare, '列表');
    const before = (await call('list_film_tasks', { chapterId: bareChapter })).length;
    await filmButton.click();
    await page.locator('.ant-message-warning').getByText('本章没有已出视频的分镜，无法合成成片（请先图生视频）', { exact: true }).waitFor();
    expectEqual(await page.getByRole('dialog', { name: '生成本章成片' }).count(), 0, 'the film dialog opened');
    expectEqual((await call('list_film_tasks', { chapterId: bareChapter })).length, before, 'film tasks');
    await shot('films-nothing-to-build.png');
  });

  await step('films: a reload during a build shows it running, refuses a second build and reports its end', async () => {
    // The program's own ffmpeg, held back while the hold file exists, keeps the build running.
    const hold = join(dataHome, 'film-hold');
    const own = join(appDir, 'bin', 'ffmpeg');
    const real = execFileSync('sh', ['-c', 'command -v ffmpeg'], { encoding: 'utf8' }).trim();
    writeFileSync(hold, '');
    mkdirSync(join(appDir, 'bin'), { recursive: true });
    writeFileSync(own, `#!/bin/sh\nfor a in "$@"; do [ "$a" = -version ] && exec ${real} -version; done\nwhile [ -e '${hold}' ]; do sleep 0.05; done\nexec ${real} "$@"\n`, { mode: 0o755 });
    try {
      await openStoryboard(page, base, work, '列表');
      const rows = Number(sql(`SELECT count(*) FROM film_task WHERE chapter_id = ${chapter}`));
      const before = await doneFilms();
      const dialog = await build();
      await dialog.getByRole('button', { name: '开始生成' }).click();
      await expectSoon(() => filmButton.textContent(), '合成分镜 0/2', 'the build is under way');
      await openStoryboard(page, base, work, '列表'); // reloads the page
      await expectSoon(() => filmButton.textContent(), '合成分镜 0/2', 'the reloaded page shows the running build with its progress');
      expectTrue(await filmButton.isDisabled(), 'no second build from the button');
      await shot('films-reloaded-build.png');
      const second = await call('generate_chapter_film', { projectId: work, chapterId: chapter }).then(
        () => 'built',
        (e) => String(e.message),
      );
      expectTrue(second.includes('本章成片正在合成中，请等它完成后再生成'), `the back end refuses a second build (${second})`);
      rmSync(hold);
      await toast('本章成片完成', 180_000);
      await expectSoon(() => filmButton.textContent(), '生成本章成片', 'the button is idle again');
      expectEqual(await doneFilms(), before + 1, 'one more film');
      expectEqual(Number(sql(`SELECT count(*) FROM film_task WHERE chapter_id = ${chapter}`)), rows + 1, 'and no duplicate build');
    } finally {
      rmSync(hold, { force: true });
      rmSync(own, { force: true });
    }
  });

  await step('films: a product work\'s studio counts the shots with clips as done, shows their frames and offers no story bible', async () => {
    const scenes = ['桌面', '开盖', '倒水', '手持', '收尾'];
    const product = await makeFilmWork(call, dataHome, { title: '清岚洗面奶种草', scenes, product: true });
    await openStoryboard(page, base, product.work, '编排');
    const timeline = page.getByTestId('timeline');
    await timeline.getByText(`已完成 ${scenes.length} / ${scenes.length}`, { exact: true }).waitFor();
    await expectSoon(() => timeline.getByTestId('timeline-clip').count(), scenes.length, 'tiles showing their clips');
    const column = page.getByTestId('character-column');
    await column.getByText('本作还没有角色').waitFor();
    expectEqual(await column.getByText('去设定集添加').count(), 0, 'no story bible to add characters in');
    expectEqual(await column.getByRole('button', { name: /去设定集管理/ }).count(), 0, 'no story bible to manage');
    await shot('films-product-studio.png');
  });

  await step('films: the film dialog shows where ffmpeg comes from, and without one offers the install', async () => {
    await onList();
    let dialog = await build();
    await dialog.getByTestId('ffmpeg-status').getByText('ffmpeg 已就绪（系统）').waitFor();
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'hidden' });
    // The program started again with a search path that holds no ffmpeg.
    const path = process.env.PATH;
    const empty = join(dataHome, 'no-ffmpeg');
    mkdirSync(empty, { recursive: true });
    process.env.PATH = empty;
    let again;
    try {
      again = await restart();
    } finally {
      process.env.PATH = path;
    }
    await openStoryboard(page, again, work, '列表');
    dialog = await build(undefined, false);
    const status = dialog.getByTestId('ffmpeg-status');
    await status.getByText('未找到 ffmpeg：首次生成时会自动下载（约 80MB，需联网），也可以现在安装。').waitFor();
    await status.getByRole('button', { name: '安装 ffmpeg' }).waitFor();
    expectEqual(await call('ffmpeg_status'), { installed: false, path: '', source: 'none' }, 'the program finds no ffmpeg');
  });
}
