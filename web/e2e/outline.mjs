// Browser steps of the outline page: a streamed outline from the fake chat
// service, its preview and adoption, and the pages that refuse it.
import { mkdirSync } from 'node:fs';
import { startFakeChat } from './fakeChat.mjs';
import { dialogSettled } from './harness.mjs';
import { openFromBookshelf, readDatabase, screenshotter } from './kit.mjs';

/** @param {object} t what the harness shares (see harness.mjs). */
export async function outlineSteps(t) {
  const { page, base, call, step, expectEqual, dataHome, screenshotDir } = t;
  const { rows } = readDatabase(dataHome);
  mkdirSync(screenshotDir, { recursive: true });
  const shot = screenshotter(page, screenshotDir);
  const fake = await startFakeChat();
  await call('create_provider', {
    input: { name: '假对话', endpoint: `http://127.0.0.1:${fake.port}/v1`, model: 'fake-model', api_key: 'sk-fake', kind: 'chat', enabled: true, is_default: true },
  });
  const openWork = async (id) => {
    await openFromBookshelf(page, base, id);
  };

  try {
    await step('outline: a streamed outline previews volumes and chapters; series adoption creates them', async () => {
      const video = await call('create_project', { input: { title: '黑洞十问', summary: '黑洞到底有多黑', genre: '不限', status: '草稿', content_type: 'science_video' } });
      await openWork(video);
      fake.state.pieces = ['第一卷 风起\n', '第一卷|风起\n', '2、 吞噬 ｜ 黑洞如何吃星｜多余'];
      await page.locator('.rail').getByText('写作', { exact: true }).waitFor();
      await page.goto(`${base}/#/outline`);
      const outline = page.getByTestId('outline-page');
      await outline.getByText('脚本结构生成器').waitFor();
      expectEqual(await outline.getByRole('textbox').first().inputValue(), '黑洞到底有多黑', 'premise from the summary');
      await outline.getByRole('button', { name: '生成脚本结构' }).click();
      await page.getByTestId('outline-raw').waitFor();
      await page.getByText('大纲原文（可微调，采纳时以此为准 · 共 2 章）').waitFor();
      const vols = page.getByTestId('outline-volume');
      expectEqual(await vols.locator('.outline-volume-name').allTextContents(), ['第一卷 风起'], 'volumes');
      expectEqual(await vols.locator('.outline-chapter-title').allTextContents(), ['第一卷', '吞噬'], 'chapters');
      await shot('ai-5-outline.png');
      const sent = fake.state.pieces.join('');
      expectEqual(await page.getByTestId('outline-raw').inputValue(), sent, 'raw text');
      await outline.getByRole('button', { name: '采纳脚本 → 开始写作' }).click();
      await page.waitForURL((u) => u.hash === '#/workspace');
      const made = rows(`SELECT title, volume FROM chapter WHERE project_id = ${video} AND deleted_at IS NULL ORDER BY order_index`);
      expectEqual(made.map((c) => [c.title, c.volume]), [['第一卷', '第一卷 风起'], ['吞噬', '第一卷 风起']], 'stored chapters');
      fake.state.pieces = ['你好', '世界'];
    });

    await step('outline: a stream cut mid-way says the outline is incomplete and asks before adopting it', async () => {
      const cut = await call('create_project', { input: { title: '断流', summary: '黑洞到底有多黑', genre: '不限', status: '草稿', content_type: 'science_video' } });
      await openWork(cut);
      await page.goto(`${base}/#/outline`);
      const outline = page.getByTestId('outline-page');
      await outline.getByText('脚本结构生成器').waitFor();
      fake.state.pieces = ['第一卷 风起\n', '1. 夜袭 | 潜入\n', '2. 吞噬 | 黑洞'];
      fake.state.cutAfter = 2;
      try {
        await outline.getByRole('button', { name: '生成脚本结构' }).click();
        await page.getByTestId('outline-failure').filter({ hasText: '生成中断' }).waitFor();
        await page.getByText('大纲原文（可微调，采纳时以此为准 · 共 1 章）').waitFor();
        await shot('outline-broken-off.png');
        // The failure's message can lie over the button, and a pointer resting
        // on it holds it open: the pointer leaves and the message goes first.
        await page.mouse.move(0, 0);
        await page.waitForFunction(() => !document.querySelector('.ant-message-notice'), null, { timeout: 15_000 });
        await outline.getByRole('button', { name: '采纳脚本 → 开始写作' }).click();
        const confirm = page.locator('.ant-modal-confirm').filter({ hasText: '采纳不完整的大纲？' });
        await dialogSettled(page, confirm);
        await confirm.getByRole('button', { name: '取消' }).click();
        await confirm.waitFor({ state: 'detached' });
        expectEqual(rows(`SELECT COUNT(*) AS n FROM chapter WHERE project_id = ${cut}`)[0].n, 0, 'chapters after declining');
      } finally {
        fake.state.cutAfter = null;
      }
      await outline.getByRole('button', { name: '重新生成' }).click();
      await page.getByText('大纲原文（可微调，采纳时以此为准 · 共 2 章）').waitFor();
      expectEqual(await page.getByTestId('outline-failure').count(), 0, 'failure notes after a complete run');
      fake.state.pieces = ['你好', '世界'];
    });

    await step('outline: a blank prompt is refused and a free work goes to the workspace', async () => {
      await call('create_project', { input: { title: '空白', summary: '', genre: '玄幻', status: '草稿' } });
      const novel = (await call('list_projects')).find((p) => p.title === '空白');
      await openWork(novel.id);
      await page.goto(`${base}/#/outline`);
      await page.getByText('大纲生成器').waitFor();
      await page.getByRole('button', { name: '生成大纲' }).click();
      await page.getByText('请输入一句话设定').waitFor();
      const free = await call('create_free_project', { title: '随手' });
      await page.goto(`${base}/#/library`);
      await page.reload();
      await page.locator(`[data-project-id="${free.project.id}"]`).click();
      await page.waitForURL((u) => u.hash === '#/workspace');
      await page.goto(`${base}/#/outline`);
      await page.waitForURL((u) => u.hash === '#/workspace');
    });
  } finally {
    fake.close();
  }
}
