// Browser steps of the page layouts from the window's minimum size (900×600)
// up: every built page is shot and measured at three sizes, and the edit
// forms guard typed text against a stray Escape or close.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startFakeChat } from './fakeChat.mjs';
import { withFileDialogs } from './fileDialogs.mjs';
import { clickMenuItem, dialogSettled } from './harness.mjs';
import { openFromBookshelf } from './kit.mjs';

const VIEWPORTS = [
  { width: 900, height: 600 },
  { width: 1024, height: 700 },
  { width: 1540, height: 880 },
];

/**
 * Layout faults of the page as it stands, as readable lines (empty when none):
 * horizontal scrolling of the document or of the page frame, text stacked one
 * character per line, headings narrower than three characters, and open
 * dialogs or drawers that reach past the window.
 */
function layoutFaults() {
  const faults = [];
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  const doc = document.documentElement;
  if (doc.scrollWidth > vw + 1) faults.push(`document scrolls sideways (${doc.scrollWidth} > ${vw})`);
  for (const el of document.querySelectorAll('*')) {
    const cs = getComputedStyle(el);
    if (!/(auto|scroll)/.test(cs.overflowX) || el.clientWidth < 200) continue;
    if (el.closest('.ant-table, .ant-tabs-nav, textarea, .ant-select-dropdown')) continue;
    if (el.scrollWidth > el.clientWidth + 1) faults.push(`${el.className || el.tagName} scrolls sideways (${el.scrollWidth} > ${el.clientWidth})`);
  }
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
  };
  // Text squeezed into a column: three or more characters, each on its own line.
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    const parent = node.parentElement;
    if ([...text].length < 3 || !parent || !visible(parent)) continue;
    if (parent.closest('textarea, script, style, [aria-hidden="true"]')) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const r = range.getBoundingClientRect();
    if (r.width === 0) continue;
    const size = parseFloat(getComputedStyle(parent).fontSize);
    if (r.width < 2.2 * size && r.height > 2.5 * size) faults.push(`"${text.slice(0, 20)}" stands one character per line (${Math.round(r.width)}×${Math.round(r.height)})`);
  }
  for (const el of document.querySelectorAll('h1, h2, h3, h4, h5, .ant-drawer-title, .ant-modal-title')) {
    const text = el.textContent.trim();
    if (!text || !visible(el)) continue;
    const size = parseFloat(getComputedStyle(el).fontSize);
    const want = Math.min([...text].length, 3) * size * 0.9;
    if (el.getBoundingClientRect().width < want) faults.push(`heading "${text.slice(0, 20)}" is ${Math.round(el.getBoundingClientRect().width)} px wide`);
  }
  for (const el of document.querySelectorAll('.ant-modal-wrap .ant-modal-container, .ant-drawer-open .ant-drawer-content-wrapper')) {
    if (!visible(el)) continue;
    const r = el.getBoundingClientRect();
    if (r.top < -1 || r.bottom > vh + 1) faults.push(`a dialog reaches past the window (${Math.round(r.top)}…${Math.round(r.bottom)} of ${vh})`);
    if (r.left < -1 || r.right > vw + 1) faults.push(`a dialog is wider than the window (${Math.round(r.left)}…${Math.round(r.right)} of ${vw})`);
  }
  return faults;
}

/**
 * Page controls that the window's title-bar overlay (update badge and window
 * buttons, as high as their row) covers, and controls near the top that
 * something else covers at their centre, as readable lines.
 */
function overlayFaults() {
  const overlay = document.querySelector('.app-overlay');
  const pageFrame = document.querySelector('.app-page');
  if (!overlay || !pageFrame) return ['no overlay or page frame'];
  const o = overlay.getBoundingClientRect();
  const frame = pageFrame.getBoundingClientRect();
  const zone = { left: o.left, right: frame.right, top: 0, bottom: Math.max(o.bottom, 48) };
  const faults = [];
  const name = (el) => (el.getAttribute('aria-label') || el.textContent || el.getAttribute('placeholder') || el.className || el.tagName).trim().slice(0, 24);
  const controls = pageFrame.querySelectorAll(
    'button, a[href], input:not([type="hidden"]), textarea, [role="button"], [role="tab"], [role="switch"], .ant-select, .ant-segmented-item',
  );
  for (const el of controls) {
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0 || getComputedStyle(el).visibility === 'hidden') continue;
    if (r.bottom <= 0 || r.top >= 160) continue;
    if (el.closest('.ant-select') && el.tagName === 'INPUT') continue;
    if (r.left < zone.right && r.right > zone.left && r.top < zone.bottom && r.bottom > zone.top)
      faults.push(`"${name(el)}" lies under the title-bar overlay (${Math.round(r.left)}…${Math.round(r.right)} × ${Math.round(r.top)}…${Math.round(r.bottom)})`);
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (x < 0 || y < 0 || x >= window.innerWidth || y >= window.innerHeight) continue;
    const hit = document.elementFromPoint(x, y);
    if (hit && !el.contains(hit) && !hit.contains(el))
      faults.push(`"${name(el)}" is covered at its centre by ${hit.className || hit.tagName}`);
  }
  return faults;
}

/**
 * @param {object} t what the harness shares: page, base, call, step, expectEqual,
 *   expectTrue and the folder for screenshots.
 */
export async function layoutSteps(t) {
  const { page, context, base, call, step, expectEqual, expectTrue, screenshotDir } = t;
  mkdirSync(screenshotDir, { recursive: true });
  const shot = async (name) => {
    await page.mouse.move(1, 300);
    const path = join(screenshotDir, name);
    await page.screenshot({ path });
    console.log(`     screenshot: ${path}`);
  };
  const expectNoFaults = async (what) => {
    const faults = await page.evaluate(layoutFaults);
    expectEqual(faults, [], `${what}: layout faults`);
  };

  // A small work: a few chapters and a few story bible entries.
  const work = await call('create_project', {
    input: { title: '青石镇夜行录', summary: '少年持断剑夜行，追查师父之死。', genre: '玄幻', status: '连载中' },
  });
  const chapters = [];
  for (const [title, volume] of [
    ['第1章 雨夜', '第一卷 微末少年'],
    ['第2章 断剑', '第一卷 微末少年'],
    ['第3章 引魂灯', '第二卷'],
  ]) {
    const content = `${title}的正文。林夜推开门，雨落在青石镇的石板路上。\n`.repeat(12);
    chapters.push(await call('create_chapter', { input: { project_id: work, title, volume, content } }));
  }
  for (const [name, role] of [
    ['林夜', '主角'],
    ['断碑老人', '导师'],
    ['引魂人', '反派'],
  ]) {
    await call('create_character', {
      input: { project_id: work, name, role, one_liner: `${name}的一句话简介`, traits: ['黑发金瞳', '冷峻寡言'], appearance: '身形瘦削', personality: '', relations: '', notes: '' },
    });
  }
  await call('create_worldbuilding', { input: { project_id: work, category: '地点', term: '青石镇', description: '雨多的边陲小镇。' } });
  await call('create_timeline', { input: { project_id: work, time_label: '开篇前十年', event: '师父死于雨夜' } });
  await call('create_project', { input: { title: '第二部作品', summary: '', genre: '都市', status: '草稿' } });
  // A provider card on the settings page (never reached: nothing is tested here).
  await call('create_provider', {
    input: { name: 'DeepSeek', endpoint: 'http://127.0.0.1:9/v1', model: 'deepseek-chat', api_key: 'sk-layout', kind: 'chat', enabled: true, is_default: true },
  });

  const pages = [
    { name: 'library', hash: '#/library', ready: () => page.getByText('我的作品').waitFor() },
    { name: 'workspace', hash: '#/workspace', ready: () => page.getByTestId('chapter-text').waitFor() },
    { name: 'story-bible', hash: '#/story-bible', ready: () => page.getByText('设定集 · 青石镇夜行录').waitFor() },
    { name: 'outline', hash: '#/outline', ready: () => page.getByTestId('outline-page').waitFor() },
    { name: 'settings', hash: '#/settings', ready: () => page.locator('.settings-column').waitFor() },
  ];
  const open = async (p) => {
    await page.goto(`${base}/${p.hash}`);
    await p.ready();
    // Let lists and late measurements settle.
    await page.waitForTimeout(300);
  };

  await step('layout: the work is made current from the bookshelf', async () => {
    await openFromBookshelf(page, base, work);
    await page.getByTestId('chapter-text').waitFor();
  });

  for (const vp of VIEWPORTS) {
    const size = `${vp.width}x${vp.height}`;
    for (const p of pages) {
      await step(`layout ${size}: ${p.name} holds together`, async () => {
        await page.setViewportSize(vp);
        await open(p);
        await shot(`layout-${size}-${p.name}.png`);
        await expectNoFaults(`${p.name} at ${size}`);
        if (p.name === 'library') {
          const title = page.locator('.library-heading h2');
          const { height, line } = await title.evaluate((el) => ({
            height: el.getBoundingClientRect().height,
            line: parseFloat(getComputedStyle(el).lineHeight) || parseFloat(getComputedStyle(el).fontSize) * 1.5,
          }));
          expectTrue(height <= line * 1.3, `"我的作品" is ${height} px high for a line of ${line} px`);
        }
        if (p.name === 'workspace') {
          const width = await page.getByTestId('chapter-text').evaluate((el) => el.getBoundingClientRect().width);
          expectTrue(width >= 420, `the chapter text is ${Math.round(width)} px wide at ${size}`);
        }
      });
    }
  }

  const small = VIEWPORTS[0];
  // The measurements above could pass by seeing nothing; a broken page must fail them.
  await step('layout: the measurements see a squeezed heading and a sideways scroll', async () => {
    await page.setViewportSize(small);
    await open(pages[0]);
    const style = await page.addStyleTag({ content: '.library-heading h2 { width: 14px; white-space: normal; } .library-grid { min-width: 1400px; }' });
    const faults = await page.evaluate(layoutFaults);
    await style.evaluate((el) => el.remove());
    expectTrue(faults.some((f) => f.includes('"我的作品" stands one character per line')), `faults seen: ${JSON.stringify(faults)}`);
    expectTrue(faults.some((f) => f.includes('heading "我的作品"')), `faults seen: ${JSON.stringify(faults)}`);
    expectTrue(faults.some((f) => f.includes('scrolls sideways')), `faults seen: ${JSON.stringify(faults)}`);
    await expectNoFaults('the bookshelf again');
  });

  // ---- edit forms at the smallest window ----
  const confirmBox = () => page.locator('.ant-modal-confirm').filter({ hasText: '放弃未保存的修改？' });
  const drawer = () => page.locator('.ant-drawer-open .ant-drawer-content-wrapper');
  // Dialogs grow into place; measure them at their size.
  const settle = () => page.waitForTimeout(600);
  const noMessages = () => page.waitForFunction(() => !document.querySelector('.ant-message-notice'), null, { timeout: 10_000 });

  await step('layout: Escape in the tag field keeps the drawer and the typed text; closing the changed form asks', async () => {
    await page.setViewportSize(small);
    await open(pages[2]);
    await page.getByRole('button', { name: '新建角色' }).click();
    await drawer().getByPlaceholder('角色姓名').fill('林晚');
    const tags = drawer().locator('.ant-select-multiple');
    await tags.click();
    await page.keyboard.type('银发');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(300);
    expectEqual(await drawer().count(), 1, 'drawers open after Escape in the tag field');
    expectEqual(await tags.locator('input').inputValue(), '银发', 'typed tag text');
    expectEqual(await confirmBox().count(), 0, 'questions after Escape in the tag field');
    // The typed text made a tag: Escape then leaves the tag input and asks nothing either.
    await tags.click();
    await page.keyboard.press('Enter');
    await tags.locator('.ant-select-selection-item').filter({ hasText: '银发' }).waitFor();
    await page.keyboard.press('Escape');
    await page.waitForTimeout(300);
    expectEqual(await confirmBox().count(), 0, 'questions after Escape in the tag field with its tag made');
    expectEqual(await drawer().count(), 1, 'drawers open after Escape in the tag field with its tag made');
    expectTrue(!(await tags.evaluate((el) => el.contains(document.activeElement))), 'the tag input is left');
    await settle();
    await shot('layout-900x600-character-drawer.png');
    await expectNoFaults('the character drawer at 900x600');

    // The close mark: the typed tag counts as a change, so it asks.
    await drawer().locator('.ant-drawer-close').click();
    await confirmBox().waitFor();
    await settle();
    await shot('layout-900x600-discard-question.png');
    await dialogSettled(page, confirmBox());
    await confirmBox().getByRole('button', { name: '继续编辑' }).click();
    await confirmBox().waitFor({ state: 'detached' });
    expectEqual(await drawer().getByPlaceholder('角色姓名').inputValue(), '林晚', 'name after 继续编辑');
    // Escape outside the tag field asks too; 放弃并关闭 throws the form away.
    await drawer().getByPlaceholder('角色姓名').focus();
    await page.keyboard.press('Escape');
    await dialogSettled(page, confirmBox());
    await confirmBox().getByRole('button', { name: '放弃并关闭' }).click();
    await drawer().waitFor({ state: 'detached' });
    const names = (await call('list_characters', { projectId: work })).map((c) => c.name);
    expectTrue(!names.includes('林晚'), `nothing stored: ${names}`);

    // An unchanged form closes at once, by Escape and by the mask.
    await page.getByRole('button', { name: '新建角色' }).click();
    await drawer().getByPlaceholder('角色姓名').waitFor();
    await page.keyboard.press('Escape');
    await drawer().waitFor({ state: 'detached' });
    await page.getByRole('tab', { name: /世界观/ }).click();
    await page.getByTestId('world-card').getByRole('button', { name: '编辑' }).click();
    await drawer().getByPlaceholder('如 青石镇 / 引魂灯').waitFor();
    await page.locator('.ant-drawer-mask').click({ position: { x: 20, y: 300 } });
    await drawer().waitFor({ state: 'detached' });
    expectEqual(await confirmBox().count(), 0, 'questions for unchanged forms');
    await page.getByRole('tab', { name: /角色/ }).click();
  });

  await step('layout: at 900 px the assistant folds into a strip that opens over the editor; wide windows show it as a column', async () => {
    await page.setViewportSize(small);
    await open(pages[1]);
    const panel = page.getByTestId('ai-panel');
    const unfold = panel.getByRole('button', { name: '展开 AI 创作助手' });
    expectTrue(await panel.getByRole('button', { name: '生成整章' }).isHidden(), 'the folded panel hides its controls');
    await unfold.click();
    await panel.getByRole('button', { name: '生成整章' }).waitFor();
    await settle();
    await shot('layout-900x600-assistant-open.png');
    await expectNoFaults('the open assistant at 900x600');
    const box = await panel.boundingBox();
    expectTrue(Math.round(box.width) === 320 && Math.round(box.x + box.width) === small.width, `open assistant at ${JSON.stringify(box)}`);
    await panel.getByRole('button', { name: '收起 AI 创作助手' }).click();
    await unfold.waitFor();

    // The version history drawer is narrower than the smallest window.
    await page.getByRole('button', { name: /历史版本/ }).click();
    await page.locator('.ant-drawer-open').filter({ hasText: '存为版本' }).waitFor();
    await settle();
    await expectNoFaults('the version history at 900x600');
    await page.locator('.ant-drawer-open .ant-drawer-close').click();
    await page.locator('.ant-drawer-open').waitFor({ state: 'detached' });

    await page.setViewportSize(VIEWPORTS[2]);
    await panel.getByRole('button', { name: '生成整章' }).waitFor();
    expectTrue(await unfold.isHidden(), 'no strip in a wide window');
    expectEqual(Math.round((await panel.boundingBox()).width), 320, 'assistant column width');
  });

  await step('layout: the story bible\'s drafting dialog fits the small window', async () => {
    await page.setViewportSize(small);
    await open(pages[2]);
    // The cards' reference-image boxes have their own "AI 生成"; the page's own comes first.
    await page.getByRole('button', { name: 'AI 生成' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'AI 生成设定' });
    await dialog.waitFor();
    await settle();
    await shot('layout-900x600-draft-dialog.png');
    await expectNoFaults('the drafting dialog at 900x600');
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  await step('layout: the chapter and writing-style dialogs fit the small window and ask before dropping changes', async () => {
    await page.setViewportSize(small);
    await open(pages[1]);
    await page.getByRole('button', { name: '新建章节', exact: true }).click();
    const chapterDialog = page.getByRole('dialog', { name: '新建章节' });
    await chapterDialog.locator('input').first().fill('第4章 夜雨');
    await settle();
    await expectNoFaults('the chapter dialog at 900x600');
    await page.keyboard.press('Escape');
    await dialogSettled(page, confirmBox());
    await confirmBox().getByRole('button', { name: '继续编辑' }).click();
    expectEqual(await chapterDialog.locator('input').first().inputValue(), '第4章 夜雨', 'title after 继续编辑');
    await chapterDialog.getByRole('button', { name: '取消' }).click();
    await dialogSettled(page, confirmBox());
    await confirmBox().getByRole('button', { name: '放弃并关闭' }).click();
    await chapterDialog.waitFor({ state: 'detached' });
    expectEqual((await call('list_chapters', { projectId: work })).length, 3, 'chapters after dropping the dialog');

    await page.getByRole('button', { name: '作品写作风格' }).click();
    const style = page.getByRole('dialog', { name: '作品写作风格' });
    await style.getByPlaceholder('贴一段范文，例如你已经写好的某一章开头……').fill('夜雨敲窗。'.repeat(40));
    await settle();
    await shot('layout-900x600-style-dialog.png');
    await expectNoFaults('the writing-style dialog at 900x600');
    await page.locator('.ant-modal-wrap:not([style*="display: none"]) .ant-modal-close').last().click();
    await dialogSettled(page, confirmBox());
    await confirmBox().getByRole('button', { name: '放弃并关闭' }).click();
    await style.waitFor({ state: 'detached' });
    expectEqual((await call('get_project', { id: work })).style_sample ?? '', '', 'style sample after dropping the dialog');
  });

  await step('layout: the work dialog fits the small window and asks before dropping changes', async () => {
    await page.setViewportSize(small);
    await open(pages[0]);
    await noMessages();
    await page.locator(`[data-project-id="${work}"]`).click({ button: 'right' });
    await clickMenuItem(page, page.getByRole('menuitem', { name: '编辑信息' }));
    const dialog = page.getByRole('dialog', { name: '编辑作品' });
    await dialog.getByPlaceholder('用一句话概括你的故事…').fill('改过的简介');
    await settle();
    await shot('layout-900x600-work-dialog.png');
    await expectNoFaults('the work dialog at 900x600');
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialogSettled(page, confirmBox());
    await confirmBox().getByRole('button', { name: '放弃并关闭' }).click();
    await dialog.waitFor({ state: 'detached' });
    expectEqual((await call('get_project', { id: work })).summary, '少年持断剑夜行，追查师父之死。', 'summary after dropping the dialog');
  });

  // Last, as the window's stand-in stays for the rest of the run: with it the
  // page shows the window buttons beside the update badge, as the window does.
  await withFileDialogs(context);
  await page.reload();

  await step('layout: at 900×600 the storyboard shows the chapter title whole beside the window buttons', async () => {
    await call('create_chapter', { input: { project_id: work, title: '第一章 雾港来信', volume: '第二卷', content: '雾港的夜。' } });
    await page.setViewportSize(small);
    await open(pages[1]);
    await page.locator('.ws-sidebar').getByText('第一章 雾港来信').click();
    await page.waitForFunction(() => document.querySelector('.editor-title')?.value === '第一章 雾港来信');
    await page.getByText('分镜', { exact: true }).first().click();
    await page.getByText('编排', { exact: true }).click();
    await page.getByTestId('storyboard-studio').waitFor();
    await page.locator('.window-controls').waitFor();
    await page.waitForTimeout(300);
    await shot('layout-900x600-storyboard-title.png');
    expectEqual(await page.evaluate(overlayFaults), [], 'the storyboard header beside the window buttons');
    const cut = await page.evaluate(() =>
      [...document.querySelectorAll('.ws-main-head .editor-title, .ws-main-head .ant-select-selection-item')]
        .filter((el) => el.getBoundingClientRect().width > 0)
        .filter((el) => el.scrollWidth > el.clientWidth + 1)
        .map((el) => `${el.className}: ${el.value ?? el.textContent} (${el.scrollWidth} > ${el.clientWidth})`),
    );
    expectEqual(cut, [], 'titles cut in the storyboard header');
    await expectNoFaults('the storyboard at 900x600');
    await page.getByText('正文', { exact: true }).first().click();
    await page.getByTestId('chapter-text').waitFor();
  });

  await step('layout: the 正文 title ends in "…" with the whole title on hover; drawers and long toasts leave the window buttons free; a pressed tooltip goes', async () => {
    const title = '第一章 雾港来信';
    const provider = await call('create_provider', {
      input: { name: '连不上的对话', endpoint: 'http://127.0.0.1:1/v1', model: 'm', api_key: 'sk-x', kind: 'chat', enabled: true, is_default: false },
    });
    /** Window buttons that a click at their centre would not reach. */
    const coveredButtons = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.window-controls .window-button')]
          .filter((b) => {
            const r = b.getBoundingClientRect();
            return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.window-button') !== b;
          })
          .map((b) => `${b.getAttribute('aria-label')} under ${document.elementFromPoint(b.getBoundingClientRect().left + 4, b.getBoundingClientRect().top + 4)?.className}`),
      );
    const shownTooltips = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.ant-tooltip')]
          .filter((el) => !el.classList.contains('ant-tooltip-hidden') && getComputedStyle(el).visibility !== 'hidden' && el.getBoundingClientRect().width > 0)
          .map((el) => el.textContent),
      );
    try {
      for (const vp of [small, VIEWPORTS[2]]) {
        const size = `${vp.width}x${vp.height}`;
        await page.setViewportSize(vp);
        await open(pages[1]);
        await page.locator('.ws-sidebar').getByText(title).click();
        const field = page.locator('.ws-main-head .editor-title');
        await page.waitForFunction((t) => document.querySelector('.ws-main-head .editor-title')?.value === t, title);
        const fit = await field.evaluate((el) => ({
          cut: el.scrollWidth > el.clientWidth + 1,
          overflow: getComputedStyle(el).textOverflow,
          whole: el.getAttribute('title') ?? el.getAttribute('data-native-title'),
        }));
        expectTrue(!fit.cut || fit.overflow === 'ellipsis', `the title at ${size} is cut without "…": ${JSON.stringify(fit)}`);
        expectEqual(fit.whole, title, `the title's hover text at ${size}`);
        if (fit.cut) {
          await field.hover();
          await page.locator('.ant-tooltip').filter({ hasText: title }).waitFor();
          await page.screenshot({ path: join(screenshotDir, `layout-${size}-chapter-title.png`) });
        }

        // "正文" keeps no tooltip once pressed, not even when the pointer moves on it.
        const tab = page.locator('.ws-main-head .ant-segmented-item').filter({ hasText: '正文' });
        await tab.hover();
        await page.waitForTimeout(400);
        await tab.click();
        const box = await tab.boundingBox();
        await page.mouse.move(box.x + box.width / 2 + 3, box.y + box.height / 2 + 1);
        await page.waitForTimeout(500);
        expectEqual((await shownTooltips()).filter((t) => t === '正文'), [], `tooltips after pressing 正文 at ${size}`);

        // The window's 最大化: its tooltip goes with the press and never takes a click.
        const maximize = page.locator('.window-controls .window-button').nth(1);
        await maximize.hover();
        const tip = page.locator('.ant-tooltip').filter({ hasText: /最大化|还原/ });
        await tip.waitFor();
        const tipBox = await tip.boundingBox();
        await maximize.click();
        await page.waitForTimeout(400);
        expectEqual((await shownTooltips()).filter((t) => /最大化|还原/.test(t)), [], `tooltips after pressing 最大化 at ${size}`);
        const underTip = await page.evaluate(([x, y]) => !!document.elementFromPoint(x, y)?.closest('.ant-tooltip'), [tipBox.x + tipBox.width / 2, tipBox.y + tipBox.height / 2]);
        expectEqual(underTip, false, `a click where the 最大化 tooltip stood lands on the tooltip at ${size}`);

        // An open drawer.
        await page.getByRole('button', { name: '历史版本' }).click();
        await drawer().waitFor();
        await settle();
        await shot(`layout-${size}-drawer-window-buttons.png`);
        expectEqual(await coveredButtons(), [], `window buttons over the history drawer at ${size}`);
        const headFaults = await page.evaluate(() => {
          const o = document.querySelector('.app-overlay').getBoundingClientRect();
          return [...document.querySelectorAll('.ant-drawer-open .ant-drawer-header button')]
            .filter((b) => {
              const r = b.getBoundingClientRect();
              return r.width > 0 && r.right > o.left && r.left < o.right && r.top < o.bottom && r.bottom > o.top;
            })
            .map((b) => b.textContent || b.getAttribute('aria-label'));
        });
        expectEqual(headFaults, [], `drawer header buttons under the window buttons at ${size}`);
        await page.keyboard.press('Escape');
        await drawer().waitFor({ state: 'detached' });

        // A long toast: a connection test against nothing.
        await page.goto(`${base}/#/settings`);
        const card = page.locator(`[data-provider-id="${provider}"]`);
        const head = card.locator('.provider-card-head');
        await head.waitFor();
        if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
        await card.getByRole('button', { name: '测试连接' }).click();
        const toast = page.locator('.ant-message-notice').filter({ hasText: '连接失败：' });
        await toast.waitFor();
        expectTrue((await toast.textContent()).split('连接失败').length === 2, `the prefix said once: ${await toast.textContent()}`);
        await settle();
        await shot(`layout-${size}-toast-window-buttons.png`);
        expectEqual(await coveredButtons(), [], `window buttons beside the long toast at ${size}`);
        const overlaps = await page.evaluate(() => {
          const o = document.querySelector('.app-overlay').getBoundingClientRect();
          const notices = [...document.querySelectorAll('.ant-message-notice')];
          return notices.length === 0 || notices.some((n) => {
            const r = n.getBoundingClientRect();
            return r.right > o.left && r.left < o.right && r.top < o.bottom && r.bottom > o.top;
          });
        });
        expectEqual(overlaps, false, `the toast reaches under the window buttons at ${size}`);
        await noMessages();
      }
    } finally {
      await call('delete_provider', { id: provider });
    }
  });

  await step('layout: no page control lies under the title-bar overlay, at 900×600 and 1540×880', async () => {
    const stops = [
      ...pages,
      { name: 'story-setup', hash: '#/story-setup', ready: () => page.getByTestId('setup-page').waitFor() },
      { name: 'topic', hash: '#/topic', ready: () => page.getByTestId('topic-page').or(page.getByTestId('topic-no-provider')).first().waitFor() },
      { name: 'import-export', hash: '#/import-export', ready: () => page.locator('.io-heading').waitFor() },
      { name: 'publish', hash: '#/publish', ready: () => page.getByTestId('publish-page').waitFor() },
      { name: 'mcp', hash: '#/mcp', ready: () => page.getByTestId('mcp-page').waitFor() },
      { name: 'products', hash: '#/products', ready: () => page.getByTestId('products-page').waitFor() },
    ];
    let product = null;
    for (const round of ['empty', 'with a product']) {
      if (round !== 'empty') product = await call('create_product', { input: { name: '控油洗面奶', brand: '', category: '', price_text: '' } });
      for (const vp of [VIEWPORTS[0], VIEWPORTS[2]]) {
        await page.setViewportSize(vp);
        for (const p of round === 'empty' ? stops : stops.slice(-1)) {
          await open(p);
          if (product) {
            await page.reload();
            await page.getByTestId('products-page').getByText('控油洗面奶').first().waitFor();
          }
          await page.locator('.window-controls').waitFor();
          await page.mouse.move(vp.width / 2, vp.height - 5);
          if (p.name === 'products') await shot(`layout-overlay-${vp.width}x${vp.height}-products-${product ? 'one' : 'empty'}.png`);
          const faults = await page.evaluate(overlayFaults);
          expectEqual(faults, [], `${p.name} at ${vp.width}×${vp.height}${p.name === 'products' ? ` (${round})` : ''}`);
        }
        // A product stands on the page: its header still offers 新建商品, clear of the window buttons.
        if (product) {
          const create = page.getByTestId('products-page').locator('header').getByRole('button', { name: '新建商品' });
          expectEqual(await create.count(), 1, `header 新建商品 at ${vp.width}×${vp.height}`);
          await create.click();
          await page.getByRole('dialog', { name: '新建商品' }).waitFor();
          await page.getByRole('dialog', { name: '新建商品' }).getByRole('button', { name: '取消' }).click();
          await page.getByRole('dialog', { name: '新建商品' }).waitFor({ state: 'hidden' });
        }
      }
    }
    // The check sees a button moved under the window buttons.
    await page.setViewportSize(VIEWPORTS[0]);
    await open(stops.at(-1));
    await page.locator('.window-controls').waitFor();
    const style = await page.addStyleTag({ content: '.pd-header { padding-right: 0 !important; }' });
    const faults = await page.evaluate(overlayFaults);
    await style.evaluate((el) => el.remove());
    expectTrue(faults.some((f) => f.includes('新建商品')), `faults seen: ${JSON.stringify(faults)}`);
  });

  await step('layout: every header action of every page, with its page filled, answers a click at its centre beside the window buttons, at 900×600 and 1540×880', async () => {
    const fake = await startFakeChat();
    const chat = await call('create_provider', {
      input: { name: '假对话', endpoint: `http://127.0.0.1:${fake.port}/v1`, model: 'fake-model', api_key: 'sk-fake', kind: 'chat', enabled: true, is_default: true },
    });
    const product = await call('create_product', { input: { name: '头部洗面奶', brand: '', category: '', price_text: '' } });
    /** The page's header actions (controls in its headers and drag strips, and the top band), by name, and what a hit test at each centre misses. */
    const headerActions = () =>
      page.evaluate(() => {
        const frame = document.querySelector('.app-page');
        const name = (el) => (el.getAttribute('aria-label') || el.textContent || el.getAttribute('placeholder') || el.className || el.tagName).trim().slice(0, 24);
        const controls = 'button, a[href], input:not([type="hidden"]), [role="button"], [role="tab"], [role="switch"], .ant-select, .ant-segmented-item';
        const found = new Set();
        for (const head of frame.querySelectorAll('header, [data-drag-region]')) for (const el of head.querySelectorAll(controls)) found.add(el);
        for (const el of frame.querySelectorAll(controls)) if (el.getBoundingClientRect().top < 80) found.add(el);
        const names = [];
        const missed = [];
        for (const el of found) {
          const r = el.getBoundingClientRect();
          if (r.width === 0 || r.height === 0 || getComputedStyle(el).visibility === 'hidden') continue;
          if (el.closest('.ant-select') && el.tagName === 'INPUT') continue;
          if (r.bottom <= 0 || r.top >= window.innerHeight) continue;
          names.push(name(el));
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          if (!hit || !(el === hit || el.contains(hit) || hit.contains(el)))
            missed.push(`"${name(el)}" (${Math.round(r.left)}…${Math.round(r.right)}) is answered by ${hit?.closest('[aria-label]')?.getAttribute('aria-label') ?? hit?.className ?? 'nothing'}`);
        }
        return { names, missed };
      });
    const outline = page.getByTestId('outline-page');
    const setup = page.getByTestId('setup-page');
    const filled = [
      // The story setup shows its header's 全部重新生成 once an adopted outline is handed over and
      // drafted; first, so that the outline page then shows its outline's actions too.
      { name: 'story-setup', hash: '#/outline', ready: async () => {
        await outline.waitFor();
        fake.state.pieces = ['# 第一卷 风起\n1. 出山 | 林夜下山\n2. 夜袭 | 林夜潜入引魂宗\n'];
        fake.state.plain = [JSON.stringify({ characters: [{ name: '林夜', role: '主角', one_liner: '持断剑的少年', appearance: '', personality: '', relations: '', traits: [], notes: '' }], worldbuilding: [], timeline: [] })];
        await outline.getByRole('button', { name: /^(生成大纲|重新生成)$/ }).first().click();
        await page.getByText(/大纲原文（可微调，采纳时以此为准 · 共 2 章）/).waitFor();
        await outline.getByRole('button', { name: '采纳大纲 → 下一步：设定集' }).click();
        await page.waitForURL((u) => u.hash === '#/story-setup');
        await setup.getByTestId('setup-character').first().waitFor();
      }, want: ['全部重新生成'] },
      ...pages.filter((p) => p.name !== 'workspace').map((p) => ({ ...p, want: p.name === 'outline' ? ['重新生成', '采纳大纲 → 下一步：设定集'] : [] })),
      // The storyboard's view stays chosen: the chapter text is asked for again.
      { name: 'workspace text', hash: '#/workspace', ready: async () => {
        await page.locator('.ws-main-head').waitFor();
        await page.locator('.ws-main-head .ant-segmented-item').filter({ hasText: '正文' }).click();
        await page.getByTestId('chapter-text').waitFor();
      }, want: ['正文', '分镜'] },
      { name: 'storyboard', hash: '#/workspace', ready: async () => {
        await page.getByTestId('chapter-text').waitFor();
        await page.getByText('分镜', { exact: true }).first().click();
        await page.getByText('列表', { exact: true }).click();
      }, want: ['列表'] },
      { name: 'topic', hash: '#/topic', ready: () => page.getByTestId('topic-page').waitFor(), want: [] },
      { name: 'import-export', hash: '#/import-export', ready: () => page.locator('.io-heading').waitFor(), want: [] },
      { name: 'publish', hash: '#/publish', ready: () => page.getByTestId('publish-page').waitFor(), want: [] },
      { name: 'mcp', hash: '#/mcp', ready: () => page.getByTestId('mcp-page').waitFor(), want: [] },
      { name: 'products', hash: '#/products', ready: () => page.getByTestId('product-detail').waitFor(), want: ['新建商品', '导入 CSV'] },
    ];
    try {
      for (const vp of [VIEWPORTS[0], VIEWPORTS[2]]) {
        await page.setViewportSize(vp);
        for (const p of filled) {
          await open(p);
          await page.locator('.window-controls').waitFor();
          await page.mouse.move(vp.width / 2, vp.height - 5);
          const { names, missed } = await headerActions();
          for (const w of p.want) expectTrue(names.includes(w), `${p.name}'s header action ${w} at ${vp.width}×${vp.height} (seen: ${JSON.stringify(names)})`);
          expectEqual(missed, [], `${p.name}'s header actions at ${vp.width}×${vp.height}`);
          if (p.name !== 'story-setup') continue;
          await shot(`layout-header-${vp.width}x${vp.height}-story-setup.png`);
          // The check sees an action moved under the window buttons.
          const style = await page.addStyleTag({ content: '.setup-head { padding-right: 24px !important; }' });
          const planted = await headerActions();
          await style.evaluate((el) => el.remove());
          expectTrue(planted.missed.some((m) => m.includes('全部重新生成')), `misses seen with the room taken away: ${JSON.stringify(planted.missed)}`);
        }
      }
    } finally {
      fake.close();
      await call('delete_provider', { id: chat });
      await call('delete_product', { id: product });
    }
  });
}
