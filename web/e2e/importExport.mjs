// Browser steps of the import and export page as a new user meets it: from
// the onboarding's "导入已有小说" a 3,000-chapter novel is chosen (the
// headless channel answers the file dialog with the path the test queued),
// previewed and imported, and the work opens; then a folder batch and an
// export. Screenshots at 1540×880 and 900×600.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startFakeChat } from './fakeChat.mjs';
import { fileChooser, screenshotter } from './kit.mjs';

/** @param {object} t what the harness shares (see harness.mjs). */
export async function importExportSteps(t) {
  const { page, first, base, token, call, step, expectEqual, expectSoon, expectTrue, screenshotDir } = t;
  mkdirSync(screenshotDir, { recursive: true });
  const shot = screenshotter(page, screenshotDir, { parkMouse: true });
  const choose = fileChooser(base, token, expectEqual);

  const dir = mkdtempSync(join(tmpdir(), 'scrivane-e2e-io-'));
  const novel = join(dir, '长夜.txt');
  const para = '林轩握紧手中的断剑，雨水顺着剑脊滑落，他望向远处的天机阁，心中默念师父的遗言。\n';
  let text = '楔子：雨夜。\n';
  for (let i = 1; i <= 3000; i++) text += `第${i}章 风起${i}\n` + para.repeat(30);
  writeFileSync(novel, text);

  await step('the onboarding\'s "导入已有小说" opens the page', async () => {
    await page.goto(first.url);
    await page.getByText('欢迎使用 Scrivane').waitFor();
    await page.getByText('导入已有小说').click();
    await page.waitForURL((u) => u.hash === '#/import-export');
    await page.getByRole('heading', { name: '导入 / 导出' }).waitFor();
  });

  await step('in a plain browser a file picker says that the dialog needs the desktop window', async () => {
    await page.getByText('点击选择 .txt / .md 文件').click();
    await page.locator('.ant-message').getByText('浏览器里打不开文件对话框：请在 Scrivane 的桌面窗口里选择文件').waitFor();
    expectEqual(await page.getByText(/^✓ /).count(), 0, 'nothing chosen');
  });

  await step('choosing a 3,000-chapter novel previews its chapters', async () => {
    await choose(novel);
    await page.getByText('点击选择 .txt / .md 文件').click();
    const status = page.getByText(/^✓ 长夜\.txt · 识别到 3001 章 · /);
    await status.waitFor({ timeout: 30_000 });
    await page.getByText('… 还有 2993 章').waitFor();
    expectEqual(await page.getByPlaceholder('作品名').inputValue(), '长夜', 'title from the file name');
    await shot('import-export-preview.png');
  });

  await step('"导入为新作品" imports the work and opens the workspace', async () => {
    const button = page.getByRole('button', { name: '导入为新作品' });
    await button.click();
    // The button spins while the back end writes 3,001 chapters.
    await page.locator('.ant-btn-loading').first().waitFor({ timeout: 5000 }).catch(() => {});
    await shot('import-export-progress.png');
    await page.waitForURL((u) => u.hash === '#/workspace', { timeout: 60_000 });
    await page.getByText('导入成功').waitFor();
    const works = await call('list_projects');
    expectEqual(works.length, 1, 'one work');
    expectEqual(works[0].title, '长夜', 'its title');
    expectEqual(works[0].chapter_count, 3001, 'its chapters');
    expectEqual(works[0].status, '连载中', 'its status');
    await page.getByText('长夜', { exact: true }).first().waitFor({ timeout: 30_000 });
    await page.getByText('第1章 风起1').first().waitFor({ timeout: 60_000 });
    await shot('import-export-workspace.png');
  });

  await step('a folder batch previews meta data and imports it', async () => {
    const book = join(dir, 'books', '星海');
    mkdirSync(book, { recursive: true });
    writeFileSync(join(book, 'meta.yaml'), 'title: 星海长明\ngenre: 科幻\ncharacters:\n  - { name: 林轩 }\n  - { name: 苏晚 }\n');
    writeFileSync(join(book, '1.md'), '## 第一章 启航\n正文');
    writeFileSync(join(book, '2.md'), '## 第二章 迷航\n正文');
    writeFileSync(join(book, '10.md'), '## 第十章 归航\n正文');
    await page.goto(`${base}/#/import-export`);
    await page.getByRole('button', { name: '每个文件夹 = 一部' }).click();
    await choose([join(dir, 'books')]);
    await page.getByRole('button', { name: '选择作品文件夹' }).click();
    await page.getByText('角2·世0·时0').waitFor();
    await page.getByText('就绪').waitFor();
    await page.getByRole('button', { name: '导入 1 部作品' }).click();
    await page.getByText('✓ 星海长明（3 章 · 角2·世0·时0）').waitFor();
    await page.getByText('成功导入 1 部').waitFor();
  });

  await step('a work exports as Markdown to the chosen file', async () => {
    const dest = join(dir, 'out.md');
    await page.getByRole('radio', { name: /Markdown \.md/ }).click();
    await page.getByText('每章末附字数统计').click();
    await choose(dest);
    await page.getByRole('button', { name: '导出', exact: true }).click();
    await page.getByText('导出完成').waitFor();
    expectTrue(existsSync(dest), 'the file exists');
    const out = readFileSync(dest, 'utf8');
    expectTrue(out.startsWith('# '), `Markdown head: ${out.slice(0, 20)}`);
    expectTrue(out.includes('（本章 '), 'word-count lines');
    await shot('import-export-1540.png');
  });

  await step('a picture or an empty file is no novel: the preview says so and nothing can be imported', async () => {
    const picture = join(dir, '封面.png');
    writeFileSync(picture, Buffer.concat([Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'), Buffer.alloc(200, 0x11)]));
    const empty = join(dir, '空.txt');
    writeFileSync(empty, '');
    await page.goto(`${base}/#/import-export`);
    await page.reload();
    const status = page.getByTestId('split-status');
    const button = page.getByRole('button', { name: '导入为新作品' });
    await choose(picture);
    await page.getByText('点击选择 .txt / .md 文件').click();
    await page.getByText(/^✗ 封面\.png · 文件不是文本：含有空字节/).waitFor();
    expectTrue(await button.isDisabled(), 'a picture cannot be imported');
    await choose(empty);
    await page.getByText('点击选择 .txt / .md 文件').click();
    await page.getByText('✗ 空.txt · 未能切分出任何章节（文件为空，或换一种切分方式试试）').waitFor();
    expectTrue(!(await status.textContent()).includes('✓'), 'no tick for an empty file');
    expectTrue(await button.isDisabled(), 'an empty file cannot be imported');
    expectEqual((await call('list_projects')).length, 2, 'no work was added');
  });

  await step('"导入并 AI 建档" against a silent service: 停止 ends the extraction and the import stands', async () => {
    const stuck = await startFakeChat();
    stuck.state.silent = true;
    try {
      const provider = await call('create_provider', {
        input: { name: '卡住的服务', endpoint: `http://127.0.0.1:${stuck.port}/v1`, model: 'fake-model', api_key: 'sk-fake', kind: 'chat', enabled: true, is_default: true },
      });
      await call('set_default_provider', { id: provider });
      const short = join(dir, '短夜.txt');
      writeFileSync(short, '第1章 雨夜\n林轩握紧断剑。\n第2章 天机阁\n苏晚推门而入。\n');
      await page.goto(`${base}/#/import-export`);
      await page.reload();
      await choose(short);
      await page.getByText('点击选择 .txt / .md 文件').click();
      await page.getByText(/^✓ 短夜\.txt · 识别到 2 章/).waitFor();
      await page.getByText('导入后用 AI 提取角色 / 世界观建档').click();
      await page.getByRole('button', { name: '导入并 AI 建档' }).click();
      await expectSoon(() => stuck.state.held, 1, 'extractions the silent service holds', 30_000);
      const stop = page.getByTestId('io-ai-stop');
      await stop.click();
      await expectSoon(() => stuck.state.closedByClient, 1, 'connections the program closed itself', 30_000);
      await page.locator('.ant-message').getByText('导入成功，AI 建档已停止').waitFor();
      await page.waitForURL((u) => u.hash === '#/workspace', { timeout: 30_000 });
      const work = (await call('list_projects')).find((p) => p.title === '短夜');
      expectTrue(work && work.chapter_count === 2, `the import stands: ${JSON.stringify(work)}`);
      expectEqual((await call('list_characters', { projectId: work.id })).length, 0, 'characters stored after the stop');
      expectEqual(stuck.state.requests, 1, 'requests to the silent service');
    } finally {
      stuck.close();
      await page.goto(`${base}/#/import-export`);
      await page.getByRole('heading', { name: '导入 / 导出' }).waitFor();
    }
  });

  await step('the page at 900×600', async () => {
    await page.setViewportSize({ width: 900, height: 600 });
    await page.reload();
    await page.getByRole('heading', { name: '导入 / 导出' }).waitFor();
    await shot('import-export-900.png');
    await page.setViewportSize({ width: 1540, height: 880 });
  });
  // The novel alone is 21 MB: a CI machine keeps its temporary folder from run to run.
  rmSync(dir, { recursive: true, force: true });
}
