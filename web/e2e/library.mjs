// Browser steps of the bookshelf and the frame around every page: the
// onboarding, cards and search, the work dialogs, the recycle bin, the rail,
// the theme, tooltips, outside links and free works.
import { mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { clickMenuItem, pickSelectOption } from './harness.mjs';

const screenshotPath = resolve(process.env.SCRIVANE_E2E_SCREENSHOT || 'build/e2e/bookshelf.png');

/** @param {object} t what the harness shares (see harness.mjs). */
export async function librarySteps(t) {
  const { page, context, first, base, token, call, setting, settingOnce, projectColumn, makeWork, onLibrary, step, expectEqual, expectTrue } = t;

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

  await step('the search filters as one types, says when nothing matches, and lists a work found by its summary', async () => {
    const box = page.getByPlaceholder('搜索作品');
    const cards = () => document.querySelectorAll('[data-testid="work-card"]').length;
    // Typed without Enter: the list follows the text.
    await box.pressSequentially('灯塔', { delay: 40 });
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="work-card"]').length === n, 1);
    expectEqual(await page.locator('.work-title').allTextContents(), ['星河长明'], 'found works');
    expectEqual(await page.getByTestId('library-no-match').count(), 0, 'no-match line beside a found work');
    // The header counts the matches of all works while the search filters.
    expectEqual(await page.getByTestId('library-count').textContent(), '匹配 1 / 2 部作品 · 共 1.2 万字', 'header while found');
    await box.pressSequentially('不存在的词');
    await page.getByTestId('library-no-match').waitFor();
    expectEqual(await page.getByTestId('library-no-match').textContent(), '没有匹配的作品', 'no-match line');
    expectEqual(await page.getByTestId('library-count').textContent(), '匹配 0 / 2 部作品', 'header without a match');
    expectEqual(await page.evaluate(cards), 0, 'cards for a word found nowhere');
    for (const [width, height] of [
      [900, 600],
      [1540, 880],
    ]) {
      await page.setViewportSize({ width, height });
      await page.mouse.move(0, 0);
      const path = screenshotPath.replace(/\.png$/, `-no-match-${width}.png`);
      await page.screenshot({ path });
      console.log(`     screenshot: ${path}`);
    }
    await box.fill('');
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="work-card"]').length === n, 2);
    expectEqual(await page.getByTestId('library-no-match').count(), 0, 'no-match line after clearing');
    expectEqual(await page.getByTestId('library-count').textContent(), '2 部作品 · 共 2.2 万字', 'header after clearing');
  });

  await step('the edit dialog shows the work and saves it', async () => {
    // A create dialog opened and cancelled first must not leave its values behind.
    await page.locator('.library-tools').getByRole('button', { name: '新建作品' }).click();
    await page.getByRole('dialog', { name: '新建作品' }).getByRole('button', { name: '取消' }).click();
    await page.getByRole('dialog', { name: '新建作品' }).waitFor({ state: 'hidden' });
    await page.locator(`[data-project-id="${small}"]`).click({ button: 'right' });
    await clickMenuItem(page, page.getByRole('menuitem', { name: '编辑信息' }));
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
    expectEqual(await settingOnce('last_project_id', String(big)), String(big), 'last_project_id');
    // Novels have a story bible, so the rail offers it.
    await page.locator('.rail').getByText('设定集').waitFor();
  });

  await step('deleting the current work clears it; restoring does not bring it back', async () => {
    await page.locator('.rail').getByText('书架').click();
    await onLibrary();
    await page.locator(`[data-project-id="${big}"]`).click({ button: 'right' });
    await clickMenuItem(page, page.getByRole('menuitem', { name: '删除' }));
    await page.getByText('删除作品「星河长明」？').filter({ visible: true }).waitFor();
    await page.getByRole('button', { name: '删除', exact: true }).click();
    // A toast of a few seconds, shown once the delete has answered: a slow machine answers late.
    await page.getByText('已删除', { exact: true }).waitFor({ timeout: 60_000 });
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
    await pickSelectOption(page, dialog.locator('.ant-select').first().getByRole('combobox'), '科普视频 · 口播脚本，线性知识点，配图成片');
    await dialog.getByText('领域倾向').waitFor();
    await dialog.getByPlaceholder('给你的作品起个名字').fill('黑洞为什么黑');
    await dialog.getByRole('button', { name: '创建并开始写作' }).click();
    await page.waitForURL((u) => u.hash === '#/workspace');
    const works = await call('list_projects');
    const made = works.find((p) => p.title === '黑洞为什么黑');
    expectTrue(made && made.content_type === 'science_video', `created ${JSON.stringify(made)}`);
    expectEqual(await settingOnce('last_project_id', String(made.id)), String(made.id), 'current work');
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

  // An element of the test's own, above everything on the page at (400, 400).
  const placeOnTop = (tag, props) =>
    page.evaluate(
      ([t, p]) => {
        const el = Object.assign(document.createElement(t), p);
        el.style.cssText = 'position:fixed;left:400px;top:400px;z-index:2000';
        document.body.appendChild(el);
      },
      [tag, props],
    );

  await step('a title shows the library tooltip, never the browser one', async () => {
    await placeOnTop('button', { id: 'titled', title: '保存', textContent: 'x' });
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

  await step('a click hides the tooltip of what was clicked until the pointer moves on', async () => {
    const toggle = page.getByRole('button', { name: '切换主题' });
    const tips = page.locator('.ant-tooltip:not(.ant-tooltip-hidden)');
    const tipShown = () => tips.evaluateAll((els) => els.some((el) => getComputedStyle(el).visibility !== 'hidden' && el.getBoundingClientRect().width > 0));
    await toggle.hover();
    await page.waitForFunction(() => [...document.querySelectorAll('.ant-tooltip')].some((el) => getComputedStyle(el).visibility !== 'hidden' && el.getBoundingClientRect().width > 0));
    // Three clicks bring the theme back round to where it was.
    for (let i = 0; i < 3; i++) {
      await toggle.click();
      await page.waitForTimeout(250);
      expectEqual(await tipShown(), false, `a tooltip shows after click ${i + 1} with the pointer resting`);
    }
    // Onto another rail entry: its tooltip shows again.
    await page.getByRole('button', { name: '切换主题' }).hover({ position: { x: 2, y: 2 } });
    await page.locator('.rail-logo').hover();
    await page.waitForFunction(() => [...document.querySelectorAll('.ant-tooltip')].some((el) => el.textContent.includes('访问 Scrivane 官网') && getComputedStyle(el).visibility !== 'hidden'));
    await page.mouse.move(600, 500);
  });

  await step('outside links never navigate the window', async () => {
    const before = page.url();
    await placeOnTop('a', { id: 'outside', href: 'https://example.invalid/', textContent: 'outside' });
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
    expectEqual(await settingOnce('last_project_id', String(free.id)), String(free.id), 'current work');
  });
}
