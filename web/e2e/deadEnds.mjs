// Browser steps that click every rail entry and every control of the
// onboarding, the bookshelf, the wizard pages, the workspace, a product work's storyboard tools, the products page and the publish guide, on a fresh
// data folder and on seeded works, and fail on the 404 page, an error
// message, a "Command … not found" text or a console error. Each control is clicked on a freshly
// loaded page, so one click's dialog or state never hides the next control.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { screenshotter } from './kit.mjs';

// Work cards open their work on a click and carry no role.
const CONTROLS = 'button, [role="button"], [role="link"], a[href], [data-testid="work-card"]';

// The walk's parts, each an area of its own on a fresh data folder that runs
// beside the others: its steps, of about the same length, in the walk's order.
const PARTS = {
  pages: ['onboarding', 'no-works', 'no-current-work', 'wizard', 'bookshelf', 'free-work'],
  works: ['novel-work', 'product-work'],
  tools: ['tools-list', 'products', 'publish-guide'],
  studio: ['tools-studio', 'mcp'],
  more: ['compliance', 'rail', 'publish-pack'],
};

/**
 * @param {object} t what the harness shares (see harness.mjs).
 * @param {keyof PARTS | 'all'} part the steps to run: one part or the whole walk.
 */
export async function deadEndSteps(t, part = 'all') {
  const { page, call, screenshotDir } = t;
  const step = (key, name, fn) => {
    if (!Object.values(PARTS).some((keys) => keys.includes(key))) throw new Error(`the step ${key} is in no part`);
    return part === 'all' || PARTS[part].includes(key) ? t.step(name, fn) : Promise.resolve();
  };
  mkdirSync(screenshotDir, { recursive: true });
  const shot = screenshotter(page, screenshotDir);

  const consoleErrors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') consoleErrors.push(m.text());
  });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));

  // Commands on their way from the page: the page has settled once none is
  // and none has ended for 150 ms (an answer's message or dialog is drawn by
  // then), and at least `min` ms have passed. A loaded machine waits as long
  // as its commands take, an idle one no longer than it must.
  let inFlight = 0;
  let lastChange = Date.now();
  const isCommand = (r) => r.url().includes('/__scrivane/invoke');
  const changed = (delta) => (r) => {
    if (!isCommand(r)) return;
    inFlight = Math.max(0, inFlight + delta);
    lastChange = Date.now();
  };
  page.on('request', changed(1));
  page.on('requestfinished', changed(-1));
  page.on('requestfailed', changed(-1));
  const settled = async (min) => {
    const start = Date.now();
    const end = start + 15_000;
    for (let now = start; now < end; now = Date.now()) {
      // Asleep until the moment it could be settled, as a command's start or end moves that moment.
      const left = inFlight > 0 ? 20 : Math.max(start + min, lastChange + 150) - now;
      if (left <= 0) return;
      await new Promise((r) => setTimeout(r, Math.min(left, end - now)));
    }
  };

  /** What the page shows that a user must never meet; empty when clean. */
  const deadEnds = async () => {
    const found = [];
    if (await page.getByText('页面不存在').isVisible().catch(() => false)) found.push(`404 page at ${page.url()}`);
    for (const text of await page.locator('.ant-message-error').allTextContents()) found.push(`error message "${text}"`);
    for (const text of await page.locator('.ant-notification-notice-error').allTextContents()) found.push(`error notice "${text}"`);
    if (await page.getByText(/Command \S+ not found/).count()) found.push('a "Command … not found" text');
    found.push(...consoleErrors.splice(0).map((e) => `console error "${e}"`));
    return found;
  };

  // A fresh page: the view a reload would restore from the tab's session is
  // forgotten (the channel's token stays) or set to `session`'s entries, so
  // every control is tried from the same first view. The address changes
  // without a navigation, so that only the reload draws a page.
  const fresh = async (hash, ready, session = {}) => {
    await page.evaluate(
      ([to, keep]) => {
        for (const key of Object.keys(sessionStorage)) if (key !== 'scrivane.token') sessionStorage.removeItem(key);
        for (const [key, value] of Object.entries(keep)) sessionStorage.setItem(key, value);
        history.replaceState(null, '', to);
      },
      [`/#${hash}`, session],
    );
    await page.reload();
    await ready();
    // Lists and slots fill in after the first paint.
    await settled(200);
  };

  const survey = (scope) =>
    scope()
      .locator(CONTROLS)
      .evaluateAll((els) =>
        els.map((e) => ({
          label: (e.getAttribute('aria-label') || e.textContent || e.getAttribute('title') || '').trim().replace(/\s+/g, ' ').slice(0, 40),
          shown: e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden',
          off: e.disabled === true || e.getAttribute('aria-disabled') === 'true',
        })),
      );
  /** The scope's controls and text, to tell two ways to a view apart. */
  const viewOf = async (scope) => JSON.stringify([await survey(scope), await scope().evaluateAll((els) => els.map((e) => e.innerText))]);

  /**
   * Clicks each enabled, visible control inside `scope` on a fresh page and
   * collects every dead end it leads to; the first is clicked on the page its
   * controls were read from (and `shot` taken of). `via` is the way a user
   * reaches the view where `open` takes a shorter one: the controls are read
   * on its page, and the first page `open` gives must show the same controls
   * and text.
   */
  const clickEach = async (where, open, scope, { skip = [], shot: shotName, via } = {}) => {
    await (via ?? open)();
    if (shotName) await shot(shotName);
    const seen = await survey(scope);
    let unproved = via && (await viewOf(scope));
    const problems = [];
    let clicked = 0;
    for (const [i, c] of seen.entries()) {
      if (!c.shown || c.off || skip.includes(c.label)) continue;
      const controls = scope().locator(CONTROLS);
      if (clicked > 0) {
        await open();
        // Parts of a dialog can fill in after its first paint on a slow machine.
        for (let end = Date.now() + 10_000; (await controls.count()) !== seen.length && Date.now() < end; )
          await page.waitForTimeout(200);
        if ((await controls.count()) !== seen.length) {
          problems.push(`${where}: the controls changed after a reload (${await controls.count()} for ${seen.length})`);
          break;
        }
        if (unproved) {
          let shown = await viewOf(scope);
          for (let end = Date.now() + 10_000; shown !== unproved && Date.now() < end; shown = await viewOf(scope)) await page.waitForTimeout(200);
          if (shown !== unproved) {
            problems.push(`${where}: the shorter way shows another view:\n${shown}\nfor\n${unproved}`);
            break;
          }
          unproved = null;
        }
      }
      await controls.nth(i).click({ timeout: 5000 }).catch((e) => problems.push(`${where} → ${c.label}: not clickable (${e.message.split('\n')[0]})`));
      clicked++;
      await settled(300);
      for (const p of await deadEnds()) problems.push(`${where} → ${c.label || `control ${i}`}: ${p}`);
      await page.keyboard.press('Escape');
    }
    if (clicked === 0) problems.push(`${where}: no control was clicked`);
    console.log(`     ${where}: ${clicked} controls clicked`);
    if (problems.length) throw new Error(problems.join('\n'));
  };

  const rail = () => page.locator('.rail');
  const onboarding = () => fresh('/onboarding', () => page.getByText('欢迎使用 Scrivane').waitFor());
  const bookshelf = () => fresh('/library', () => page.getByText('我的作品').waitFor());

  await step('onboarding', 'dead ends: a fresh data folder opens at the onboarding, and nothing on it is a dead end', async () => {
    const firstLoad = async () => {
      await page.goto(t.first.url);
      await page.getByText('欢迎使用 Scrivane').waitFor();
      await settled(200);
    };
    await clickEach('onboarding', onboarding, () => page.locator('.onboarding'), { via: firstLoad, shot: 'dead-ends-1-onboarding.png' });
  });

  await step('no-works', 'dead ends: every rail entry and bookshelf control without any work', async () => {
    await clickEach('rail without a work', bookshelf, rail);
    await clickEach('empty bookshelf', bookshelf, () => page.locator('.library'), { shot: 'dead-ends-2-empty-bookshelf.png' });
  });

  await step('no-current-work', 'dead ends: the workspace and the story bible without a current work', async () => {
    const noWork = (hash) => () => fresh(hash, () => page.getByText('尚未选择作品').waitFor());
    await clickEach('workspace without a work', noWork('/workspace'), () => page.locator('.app-page'), { shot: 'dead-ends-3-no-work.png' });
    await clickEach('story bible without a work', noWork('/story-bible'), () => page.locator('.app-page'));
  });

  await step('wizard', 'dead ends: the wizard pages without a provider and without a hand-over', async () => {
    const topic = () => fresh('/topic', () => page.getByText('还没有可用的 AI 供应商', { exact: true }).waitFor());
    await clickEach('topic page without a provider', topic, () => page.getByTestId('topic-page'));
    const setup = () => fresh('/story-setup', () => page.getByText('请从大纲页「采纳大纲」进入设定集步骤').waitFor());
    await clickEach('story setup without a hand-over', setup, () => page.getByTestId('setup-page'));
  });

  // Seeded works of three kinds, each with chapters, and a provider-less AI.
  const novel = await call('create_project', { input: { title: '夜雨灯', summary: '少年在雨夜里找一盏灯', genre: '玄幻', status: '连载中' } });
  await call('create_chapter', { input: { project_id: novel, title: '第1章 雨夜', volume: '第一卷', content: '雨下了一夜。林夜推开门。', outline: '雨夜出门' } });
  await call('create_chapter', { input: { project_id: novel, title: '第2章 灯', volume: '第一卷', content: '', outline: '找到灯' } });
  await call('create_character', { input: { project_id: novel, name: '林夜', role: '主角' } });
  const product = await call('create_project', { input: { title: '保温杯口播', summary: '', genre: '家居', status: '草稿', content_type: 'product' } });
  await call('create_chapter', { input: { project_id: product, title: '第1集', content: '这只杯子保温十二小时。' } });
  const free = (await call('create_free_project', { title: '咖啡店' })).project.id;

  // A work's workspace as its bookshelf card opens it, with the first
  // chapter's text, or with `board` ('list' or 'studio') on that storyboard
  // layout as its switches give it.
  const LAYOUTS = { list: '列表', studio: '编排' };
  const workReady = async (board) => {
    await page.getByTestId(board ? `storyboard-${board}` : 'workspace').waitFor();
    // A storyboard view fills in once its shots are read.
    await page.locator('[data-loaded="false"]').waitFor({ state: 'detached' });
  };
  const fromShelf = (id, board) => async () => {
    await bookshelf();
    await page.locator(`[data-project-id="${id}"]`).click();
    await page.waitForURL((u) => u.hash === '#/workspace');
    await page.getByTestId('workspace').waitFor();
    if (board) {
      await page.locator('.ant-segmented-item', { hasText: '分镜' }).click();
      await page.locator('.ant-segmented-item', { hasText: LAYOUTS[board] }).click();
    }
    await workReady(board);
    await settled(200);
  };
  // The same view in one page load: the page reopens the work it had last,
  // and reloaded on the workspace, the view and layout the tab's session names.
  const inWork = (id, board) => async () => {
    await call('set_config', { key: 'last_project_id', value: String(id) });
    const view = board ? { 'scrivane.editorView': 'storyboard', 'scrivane.storyboardLayout': board } : {};
    await fresh('/workspace', () => workReady(board), view);
  };

  await step('bookshelf', 'dead ends: every bookshelf control and card menu entry with works on the shelf', async () => {
    await clickEach('bookshelf', bookshelf, () => page.locator('.library-header'), { shot: 'dead-ends-4-bookshelf.png' });
    await clickEach('bookshelf tiles and cards', bookshelf, () => page.locator('.library-grid'));
    const problems = [];
    const card = page.locator(`[data-project-id="${novel}"]`);
    await bookshelf();
    const entries = await card.click({ button: 'right' }).then(() => page.getByRole('menuitem').allTextContents());
    for (const [i, label] of entries.entries()) {
      // The first entry is clicked on the menu its entries were read from.
      if (i > 0) {
        await bookshelf();
        await card.click({ button: 'right' });
      }
      await page.getByRole('menuitem').nth(i).click();
      await settled(300);
      for (const p of await deadEnds()) problems.push(`card menu → ${label}: ${p}`);
      await page.keyboard.press('Escape');
    }
    console.log(`     card menu: ${entries.length} entries clicked (${entries.join('、')})`);
    if (problems.length) throw new Error(problems.join('\n'));
  });

  for (const [kind, id] of [
    ['novel', novel],
    ['product', product],
    ['free', free],
  ]) {
    await step(`${kind}-work`, `dead ends: every rail entry and workspace control of a ${kind} work`, async () => {
      await clickEach(`rail with a ${kind} work`, inWork(id), rail, { via: fromShelf(id), shot: `dead-ends-5-workspace-${kind}.png` });
      // The storyboard timeline's 加镜 stores a new shot, which changes the page's controls; the storyboard area covers it.
      await clickEach(`${kind} workspace`, inWork(id), () => page.getByTestId('workspace'), { skip: ['加镜'], via: fromShelf(id) });
    });
  }

  // A product work bound to a product with one selling point and one clip in
  // the material library, made once for the product tools of both layouts;
  // the products page lists that product too.
  let bound = null;
  const boundWork = () =>
    (bound ??= (async () => {
      const mug = await call('create_product', { input: { name: '随行杯', brand: '' } });
      await call('add_product_point', { productId: mug, input: { text: '单手开盖' } });
      const work = await call('create_project', { input: { title: '随行杯口播', summary: '', genre: '家居', status: '草稿', content_type: 'product' } });
      await call('set_project_product', { projectId: work, productId: mug });
      const chapter = await call('create_chapter', { input: { project_id: work, title: '第1集', content: '出门带上它。' } });
      // One shot the library serves, one it cannot: the fill's result then offers the reshoot list.
      await call('save_storyboard_from_draft', {
        projectId: work,
        chapterId: chapter,
        replace: true,
        shots: [
          { narration: '看这只杯子', image_prompt: '随行杯 外观' },
          { narration: '雪山日出', image_prompt: '雪山 日出 延时' },
        ],
      });
      const dir = join(t.dataHome, 'dead-end-materials');
      mkdirSync(dir, { recursive: true });
      // The smallest clip the material door takes: one ftyp box of the file's length.
      writeFileSync(join(dir, '随行杯 外观.mp4'), Buffer.concat([Buffer.from([0, 0, 0, 16]), Buffer.from('ftypisom'), Buffer.alloc(4)]));
      await call('material_add', { srcPath: join(dir, '随行杯 外观.mp4'), productId: mug });
      return work;
    })());
  const tools = ['paint', 'materials', 'fill', 'script'].map((k) => `[data-testid="sb-toolbar"] > [data-tool="${k}"]`).join(', ');
  for (const [key, layout] of Object.entries(LAYOUTS)) {
    await step(`tools-${key}`, `dead ends: the product tools of a bound product work in the ${key} layout: script, material library, fill and its result`, async () => {
      const work = await boundWork();
      const board = inWork(work, key);
      await clickEach(`product tools (${layout})`, board, () => page.locator(tools), {
        via: fromShelf(work, key),
        shot: `dead-ends-7-product-tools-${key}.png`,
      });
      const script = async () => {
        await board();
        await page.getByTestId('sb-script').click();
        await page.getByTestId('product-script').getByText('启用卖点 1 条').waitFor();
      };
      await clickEach(`product script (${layout})`, script, () => page.getByRole('dialog', { name: '从商品生成脚本骨架' }));
      const drawer = async () => {
        await board();
        await page.getByTestId('sb-materials').click();
        await page.getByTestId('material-library').locator('.ant-table-row').first().waitFor();
      };
      await clickEach(`material library (${layout})`, drawer, () => page.locator('.pd-material-drawer'));
      const filled = async () => {
        await board();
        await page.getByTestId('sb-fill').click();
        await page.getByTestId('reshoot-export').waitFor();
      };
      await clickEach(`fill result (${layout})`, filled, () => page.locator('.ant-modal-confirm'));
    });
  }

  await step('compliance', 'dead ends: every control of the compliance drawer and the lexicon dialog of a product work', async () => {
    const drawer = () => page.locator('.cp-drawer');
    const drawerOf = (board) => async () => {
      await board();
      await page.getByTestId('compliance-badge').click();
      await drawer().getByRole('button', { name: '词库说明与自定义词库' }).waitFor();
      await settled(200);
    };
    const openDrawer = drawerOf(inWork(product, 'studio'));
    await clickEach('compliance drawer', openDrawer, drawer, { via: drawerOf(fromShelf(product, 'studio')) });
    const openFacts = async () => {
      await openDrawer();
      await drawer().locator('.ant-segmented-item', { hasText: '事实核对' }).click();
      await drawer().getByRole('button', { name: '开始核对' }).click();
      await drawer().getByRole('button', { name: /重新核对/ }).waitFor();
    };
    await clickEach('fact check tab', openFacts, drawer);
    const lexicon = () => page.getByRole('dialog', { name: '词库说明与自定义词库' });
    const openLexicon = async () => {
      await openDrawer();
      await drawer().getByRole('button', { name: '词库说明与自定义词库' }).click();
      await lexicon().getByText('还没有导入').waitFor();
    };
    await clickEach('lexicon dialog', openLexicon, lexicon);
  });

  await step('products', 'dead ends: every control of the products page, its card form and its selling points', async () => {
    await boundWork();
    const products = () => fresh('/products', () => page.getByTestId('product-count').waitFor());
    await clickEach('empty products page', products, () => page.getByTestId('products-page'));
    const cup = await call('create_product', { input: { name: '保温杯', brand: '暖暖', specs: [{ key: '容量', value: '500ml' }] } });
    await call('add_product_point', { productId: cup, input: { text: '保温 12 小时' } });
    await call('add_product_point', { productId: cup, input: { text: '一键开盖', enabled: false } });
    const card = () => fresh('/products', () => page.getByTestId('product-form').waitFor());
    await clickEach('products page', card, () => page.getByTestId('products-page'), { shot: 'dead-ends-6-products.png' });
    const points = async () => {
      await card();
      await page.getByRole('tab', { name: /卖点库/ }).click();
      await page.getByTestId('point-row').first().waitFor();
    };
    await clickEach('selling points', points, () => page.getByTestId('points-tab'));
  });

  await step('publish-guide', 'dead ends: every control of the publish guide', async () => {
    const guide = () => fresh('/publish', () => page.getByTestId('publish-page').waitFor());
    await clickEach('publish guide', guide, () => page.getByTestId('publish-page'));
  });

  await step('mcp', 'dead ends: every control of the MCP page and its dialogs', async () => {
    // HOME is the data folder: an assistant's file with the entry, so that its removal is offered.
    const cursorFile = join(t.dataHome, '.cursor', 'mcp.json');
    const connectCursor = () => {
      mkdirSync(join(t.dataHome, '.cursor'), { recursive: true });
      writeFileSync(cursorFile, '{"mcpServers":{"scrivane":{"command":"x"}}}');
    };
    connectCursor();
    await call('create_mcp_token', { name: '手动', readOnly: true, projectIds: null });
    const mcp = () => fresh('/mcp', () => page.getByTestId('mcp-endpoint').getByText('运行中').waitFor());
    const inDialog = (title, open) => async () => {
      await open();
      const d = page.getByRole('dialog', { name: title });
      await d.waitFor();
      // Settled once it no longer zooms in from its first frame.
      await page.waitForFunction((el) => !/-(appear|enter)\b/.test(el.className), await d.elementHandle());
    };
    await clickEach('MCP page', mcp, () => page.getByTestId('mcp-page'), { shot: 'dead-ends-8-mcp.png' });
    const row = (client) => page.locator(`[data-client="${client}"]`);
    await clickEach(
      'MCP set-up dialog',
      inDialog('接入 Claude Code', async () => {
        await mcp();
        await row('claude_code').getByRole('button', { name: /接入$/ }).first().click();
      }),
      () => page.getByRole('dialog', { name: '接入 Claude Code' }),
    );
    await clickEach(
      'MCP removal dialog',
      inDialog('取消接入 Cursor', async () => {
        connectCursor();
        await mcp();
        await row('cursor').getByRole('button', { name: '取消接入' }).click();
      }),
      () => page.getByRole('dialog', { name: '取消接入 Cursor' }),
    );
    await clickEach(
      'MCP token dialog',
      inDialog('新建接入令牌', async () => {
        await mcp();
        await page.getByRole('button', { name: '新建令牌' }).click();
      }),
      () => page.getByRole('dialog', { name: '新建接入令牌' }),
    );
  });

  await step('rail', 'dead ends: the rail entries lead to pages that exist', async () => {
    await fromShelf(novel)();
    const labels = await rail().locator('.rail-entry .rail-label').allTextContents();
    const problems = [];
    for (const label of labels) {
      await rail().getByText(label, { exact: true }).click();
      await settled(300);
      for (const p of await deadEnds()) problems.push(`${label}: ${p}`);
    }
    console.log(`     rail: ${labels.join('、')}`);
    if (problems.length) throw new Error(problems.join('\n'));
  });

  // Last, as it brings in the desktop's file dialogs (answered as cancelled)
  // for every later page load.
  await step('publish-pack', 'dead ends: every control of the publish-pack dialog of a chapter without a film', async () => {
    const [{ withFileDialogs }, { dialogSettled }] = await Promise.all([import('./fileDialogs.mjs'), import('./harness.mjs')]);
    const work = await call('create_project', { input: { title: '发布清单', summary: '', genre: '都市', status: '草稿' } });
    const chapter = await call('create_chapter', { input: { project_id: work, title: '第1章', content: '雨夜。' } });
    await call('save_storyboard_from_draft', { projectId: work, chapterId: chapter, replace: true, shots: [{ narration: '雨夜街头', image_prompt: '雨夜' }] });
    await withFileDialogs(t.context);
    const dialog = () => page.getByRole('dialog', { name: '导出发布清单' });
    const pack = (board) => async () => {
      await board();
      await page.getByTestId('sb-toolbar').getByRole('button', { name: '导出' }).click();
      await page.getByRole('menuitem', { name: '导出发布清单（成片 + 封面 + 发布说明）…' }).click();
      await dialogSettled(page, dialog());
    };
    await clickEach('publish-pack dialog', pack(inWork(work, 'list')), dialog, { via: pack(fromShelf(work, 'list')) });
  });
}
