// A chapter gets its storyboard: the AI split against the fake chat service,
// regeneration behind the replace confirmation, the idea box of an empty free
// chapter, and the import dialog with a pasted table and a CSV file.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startFakeChat } from './fakeChat.mjs';
import { answerDialogs, withFileDialogs } from './fileDialogs.mjs';
import { dialogSettled, openSelectList, pickSelectOption } from './harness.mjs';
import { onlyFakeProviders, openFromBookshelf, screenshotter } from './kit.mjs';

const drafts = (scenes) =>
  JSON.stringify(scenes.map((scene, i) => ({ scene, shot_type: '中景', action: `动作${i + 1}`, narration: `旁白${i + 1}`, image_prompt: `${scene}，电影感` })));

export async function storyboardImportSteps({ page, context, base, call, step, expectEqual, expectSoon, dataHome, screenshotDir }) {
  const shot = screenshotter(page, screenshotDir);
  const fake = await startFakeChat();
  await withFileDialogs(context);
  const db = join(dataHome, 'com.scrivane.app', 'app.db');
  const sql = (q) => execFileSync('sqlite3', ['-readonly', '-separator', '|', db, q], { encoding: 'utf8' }).trim();
  const liveShots = (chapterId) =>
    sql(`SELECT scene || '~' || action FROM storyboard_shot WHERE chapter_id = ${Number(chapterId)} AND deleted_at IS NULL ORDER BY order_index, id`)
      .split('\n')
      .filter(Boolean);
  const toast = (text) => page.locator('.ant-message').getByText(text).first().waitFor();

  await onlyFakeProviders(call, [{ name: '假对话', url: `http://127.0.0.1:${fake.port}/v1`, model: 'fake-model', kind: 'chat' }]);

  const work = await call('create_project', { input: { title: '分镜测试', summary: '', genre: '都市', status: '连载中' } });
  const chapter = await call('create_chapter', { input: { project_id: work, title: '第1章', content: '雨夜，阿明走进街口的咖啡店。' } });

  const openBoard = async (workId, chapterId) => {
    await openFromBookshelf(page, base, workId);
    const row = page.locator(`[data-testid="chapter-row"][data-chapter-id="${chapterId}"]`);
    if (await row.count()) await row.click();
    await page.getByText('分镜', { exact: true }).first().click();
    await page.getByText('列表', { exact: true }).click();
  };
  // Toolbar buttons carry an icon, whose label opens their accessible name.
  const toolbarButton = (name) => page.getByTestId('sb-toolbar').getByRole('button', { name: new RegExp(`${name}$`) }).first();

  try {
    await step('storyboard: the AI split of a written chapter saves its shots', async () => {
      fake.state.pieces = [drafts(['街口', '咖啡店']).slice(0, 20), drafts(['街口', '咖啡店']).slice(20)];
      await openBoard(work, chapter);
      await toolbarButton('AI 生成分镜').click();
      await toast('已生成 2 个分镜');
      expectEqual(liveShots(chapter), ['街口~动作1', '咖啡店~动作2'], 'shots after the split');
    });

    await step('storyboard: regenerating asks with the counts; cancel keeps the shots, confirm replaces them', async () => {
      const before = sql(`SELECT group_concat(id) FROM storyboard_shot WHERE chapter_id = ${chapter} AND deleted_at IS NULL`);
      fake.state.pieces = [drafts(['天台', '楼梯', '门口'])];
      await toolbarButton('AI 生成分镜').click();
      const ask = page.locator('.ant-modal-confirm').filter({ hasText: '重新生成分镜' });
      await ask.getByText('将替换本章现有 2 个分镜，确定继续？').waitFor();
      await shot('storyboard-regenerate-confirm.png');
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '取消' }).click();
      await ask.waitFor({ state: 'detached' });
      expectEqual(sql(`SELECT group_concat(id) FROM storyboard_shot WHERE chapter_id = ${chapter} AND deleted_at IS NULL`), before, 'shots after cancel');
      await toolbarButton('AI 生成分镜').click();
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '替换生成' }).click();
      await toast('已生成 3 个分镜');
      expectEqual(liveShots(chapter), ['天台~动作1', '楼梯~动作2', '门口~动作3'], 'shots after the regeneration');
    });

    await step('storyboard: a split whose reply stays unreadable names the cause in Chinese, says what to do and keeps the shots', async () => {
      const before = liveShots(chapter);
      fake.state.pieces = ['好的，', '我来拆分这一章。'];
      fake.state.plain = ['还是不行'];
      try {
        await toolbarButton('AI 生成分镜').click();
        const ask = page.locator('.ant-modal-confirm').filter({ hasText: '重新生成分镜' });
        await dialogSettled(page, ask);
        await ask.getByRole('button', { name: '替换生成' }).click();
        await page
          .locator('.ant-message')
          .getByText('生成分镜失败：分镜解析失败（已修复重试）: 不是 JSON 数组（可重试；多次失败请到 设置 → AI 供应商 换一个模型）', { exact: true })
          .first()
          .waitFor({ timeout: 30_000 });
        await shot('storyboard-split-unreadable.png');
        expectEqual(liveShots(chapter), before, 'shots after the unreadable reply');
      } finally {
        fake.state.plain = ['[]'];
      }
    });

    await step('storyboard: a pasted Markdown table is previewed, edited and appended', async () => {
      await openBoard(work, chapter);
      await toolbarButton('导入分镜').click();
      const dialog = page.getByRole('dialog', { name: '导入分镜' });
      await dialog.getByLabel('粘贴要导入的内容').fill('| 场景 | 动作 | 旁白 |\n| --- | --- | --- |\n| 码头 | 挥手 | 船要开了 |\n| 船舱 | 坐下 | 浪很大 |\n');
      await dialog.getByText('0.1 KB / 2048 KB').waitFor();
      await dialog.getByRole('button', { name: '解析预览' }).click();
      await dialog.getByText('表格（Markdown）').waitFor();
      await dialog.getByText('共 2 行 · 解析出 2 镜').waitFor();
      const scene = dialog.locator('tbody tr.ant-table-row').first().getByLabel('场景');
      await scene.fill('渡口');
      await scene.blur();
      await dialog.getByText('追加到本章末尾').waitFor();
      await shot('storyboard-import-preview-1540.png');
      await dialog.getByRole('button', { name: '导入 2 个分镜' }).click();
      await toast('已导入 2 个分镜');
      await dialog.waitFor({ state: 'detached' });
      expectEqual(liveShots(chapter).slice(3), ['渡口~挥手', '船舱~坐下'], 'appended shots');
      expectEqual(sql(`SELECT DISTINCT source FROM storyboard_shot WHERE chapter_id = ${chapter} AND deleted_at IS NULL AND scene IN ('渡口', '船舱')`), 'import', 'source');
    });

    await step('storyboard: a CSV file shows its column mapping and warnings and replaces the chapter after the confirmation', async () => {
      const dir = join(dataHome, 'files');
      mkdirSync(dir, { recursive: true });
      const csv = join(dir, '分镜表.csv');
      writeFileSync(csv, '场景,景别,动作,旁白,杂项\n巷子,中景,奔跑,脚步声,x\n,,,,\n屋顶,超远景,远眺,风声,y\n');
      await openBoard(work, chapter);
      await toolbarButton('导入分镜').click();
      const dialog = page.getByRole('dialog', { name: '导入分镜' });
      await dialog.getByRole('tab', { name: '选择文件' }).click();
      await answerDialogs(page, csv);
      await dialog.getByRole('button', { name: '选择文件…' }).click();
      await dialog.getByText('分镜表.csv').waitFor();
      await dialog.getByRole('button', { name: '解析预览' }).click();
      await dialog.getByText('表格（CSV / TSV / 粘贴）').waitFor();
      // The unknown column opens the mapping with its warning text.
      await dialog.getByText(/标黄的列没有匹配到字段/).waitFor();
      await dialog.getByText('杂项 →').waitFor();
      // The unknown column is a file-level hint; the odd framing a row warning.
      await dialog.getByText('1 条文件级提示').waitFor();
      await dialog.getByText(/以下列未匹配到任何字段，内容已忽略：杂项/).waitFor();
      await dialog.getByText(/共 \d+ 行 · 解析出 2 镜 · 跳过空行 1 · 1 条行警告/).waitFor();
      await dialog.locator('tbody tr.ant-table-row').nth(1).getByLabel('行警告').hover();
      await page.locator('.ant-tooltip').getByText(/景别「超远景」不在/).waitFor();
      await shot('storyboard-import-csv.png');
      const rows = dialog.locator('tbody tr.ant-table-row');
      expectEqual(await rows.count(), 2, 'preview rows');
      // Mapping the extra column to 备注 reads the file again.
      const mapping = dialog.getByLabel('杂项 映射');
      await openSelectList(page, mapping);
      await mapping.fill('备注');
      await pickSelectOption(page, mapping, '备注');
      await dialog.getByText('列映射：改动后立即重新解析（预览里的手工编辑会被重置）').waitFor();
      await page.setViewportSize({ width: 900, height: 600 });
      await shot('storyboard-import-preview-900.png');
      await page.setViewportSize({ width: 1540, height: 880 });
      await dialog.getByText('替换本章').click();
      await dialog.getByRole('button', { name: '替换并导入 2 个分镜' }).click();
      const ask = page.locator('.ant-modal-confirm').filter({ hasText: '替换本章分镜' });
      await ask.getByText(/将替换本章现有 5 个分镜.*并导入 2 个新分镜，确定继续？/).waitFor();
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '确认替换' }).click();
      await toast('已导入 2 个分镜');
      expectEqual(liveShots(chapter), ['巷子~奔跑', '屋顶~远眺'], 'shots after the replacing import');
      expectEqual(sql(`SELECT group_concat(notes) FROM storyboard_shot WHERE chapter_id = ${chapter} AND deleted_at IS NULL`), 'x,y', 'mapped column');
    });

    await step('storyboard: a failed parse offers the other formats', async () => {
      await openBoard(work, chapter);
      await toolbarButton('导入分镜').click();
      const dialog = page.getByRole('dialog', { name: '导入分镜' });
      await dialog.getByLabel('粘贴要导入的内容').fill('门口的招牌\n店里的灯\n');
      await pickSelectOption(page, dialog.getByLabel('格式'), 'JSON');
      await dialog.getByText('ShotDraft 数组，与本软件导出的 JSON 同构').waitFor();
      await dialog.getByRole('button', { name: '解析预览' }).click();
      await dialog.getByText('解析失败', { exact: true }).waitFor();
      await shot('storyboard-import-failed.png');
      await dialog.getByRole('button', { name: '改选「提示词清单」' }).click();
      await dialog.getByText('共 2 行 · 解析出 2 镜').waitFor();
      await dialog.getByText('按段（空行分隔）').waitFor();
      await dialog.getByRole('button', { name: '取消', exact: true }).click();
      await dialog.waitFor({ state: 'detached' });
    });

    await step('storyboard: closing an edited preview asks first', async () => {
      await openBoard(work, chapter);
      await toolbarButton('导入分镜').click();
      const dialog = page.getByRole('dialog', { name: '导入分镜' });
      await dialog.getByLabel('粘贴要导入的内容').fill('第一条提示词\n第二条提示词\n');
      await dialog.getByLabel('粘贴要导入的内容').press('Control+Enter');
      await dialog.getByText('提示词清单', { exact: true }).first().waitFor();
      await dialog.getByRole('button', { name: '删除这一行' }).first().click();
      await page.locator('.ant-popconfirm').getByRole('button', { name: '删除' }).click();
      await dialog.getByRole('button', { name: '导入 1 个分镜' }).waitFor();
      await dialog.getByRole('button', { name: '取消', exact: true }).click();
      const ask = page.locator('.ant-modal-confirm').filter({ hasText: '放弃导入？' });
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '继续编辑' }).click();
      await dialog.getByRole('button', { name: '导入 1 个分镜' }).waitFor();
      await dialog.getByRole('button', { name: '取消', exact: true }).click();
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '放弃并关闭' }).click();
      await dialog.waitFor({ state: 'detached' });
      expectEqual(liveShots(chapter).length, 2, 'nothing imported');
    });

    await step('storyboard: the idea box of an empty free chapter keeps the idea and splits it at the chosen length', async () => {
      const free = await call('create_project', { input: { title: '咖啡店', summary: '', genre: '', status: '连载中', content_type: 'free' } });
      const chapters = await call('list_chapters', { projectId: free });
      const empty = chapters.length ? chapters[0].id : await call('create_chapter', { input: { project_id: free, title: '分镜集', content: '' } });
      fake.state.pieces = [drafts(['门头', '吧台', '拉花', '店名'])];
      const asked = fake.state.requests;
      await openBoard(free, empty);
      await page.getByText('想做什么？说一句也行，贴整段脚本也行').waitFor();
      await pickSelectOption(page, page.getByRole('combobox', { name: '时长' }).last(), '30 秒');
      await page.getByText('约 8 个镜头；Ctrl + Enter 生成').waitFor();
      await page.getByLabel('想做什么').fill('  30 秒咖啡店开业宣传  ');
      await shot('storyboard-idea-box.png');
      // The same box in the dark theme: light → system → dark.
      await page.getByText('浅色', { exact: true }).click();
      await page.getByText('跟随', { exact: true }).click();
      await page.getByText('深色', { exact: true }).waitFor();
      await shot('storyboard-idea-box-dark.png');
      await page.getByText('深色', { exact: true }).click();
      await page.getByLabel('想做什么').press('Control+Enter');
      await toast('已生成 4 个分镜');
      expectEqual(sql(`SELECT content FROM chapter WHERE id = ${empty}`), '30 秒咖啡店开业宣传', 'chapter text');
      expectEqual(await call('get_config', { key: `free_storyboard_duration.${empty}` }), '30', 'stored length');
      expectEqual(fake.state.requests - asked, 1, 'requests to the chat service');
      expectEqual(liveShots(empty).length, 4, 'shots of the free chapter');

      // A free chapter's regeneration offers the length, starting at the stored one.
      fake.state.pieces = [drafts(['门头', '店名'])];
      await toolbarButton('AI 生成分镜').click();
      const ask = page.locator('.ant-modal-confirm').filter({ hasText: '重新生成分镜' });
      await ask.getByText('将替换本章现有 4 个分镜，确定继续？').waitFor();
      // The focused select also reads its value out in a live region.
      await ask.getByTitle('30 秒', { exact: true }).waitFor();
      // The length is the control the writer uses first: once the dialog's
      // own deferred focus has run (a task queued later runs after it), no
      // button holds the focus, which would close a dropdown opened before.
      await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
      expectEqual(await page.evaluate(() => !!document.activeElement?.closest('.ant-modal-confirm-btns')), false, 'a button of the dialog has the focus');
      await pickSelectOption(page, ask.getByRole('combobox', { name: '时长' }), '15 秒');
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '替换生成' }).click();
      await toast('已生成 2 个分镜');
      expectEqual(await call('get_config', { key: `free_storyboard_duration.${empty}` }), '15', 'stored length after the regeneration');
    });

    await step('storyboard: the split goes to the provider the selector shows; 停止 and a failure end it where it was started', async () => {
      const stuck = await startFakeChat();
      stuck.state.silent = true;
      try {
        await call('create_provider', {
          input: { name: '卡住的服务', endpoint: `http://127.0.0.1:${stuck.port}/v1`, model: 'fake-model', api_key: 'sk-fake', kind: 'chat', enabled: true, is_default: false },
        });
        const before = liveShots(chapter);
        const asked = fake.state.requests;
        await openBoard(work, chapter);
        await pickSelectOption(page, page.getByRole('combobox', { name: '分镜 AI' }), '卡住的服务');
        await toolbarButton('AI 生成分镜').click();
        const ask = page.locator('.ant-modal-confirm').filter({ hasText: '重新生成分镜' });
        await dialogSettled(page, ask);
        await ask.getByRole('button', { name: '替换生成' }).click();
        await expectSoon(() => stuck.state.held, 1, 'requests the silent service holds', 30_000);
        const stop = page.getByTestId('sb-split-stop');
        await stop.waitFor();
        await ask.waitFor({ state: 'detached' });
        await shot('storyboard-split-stop.png');
        await stop.click();
        await expectSoon(() => stuck.state.closedByClient, 1, 'connections the program closed itself', 30_000);
        await toast('已停止生成分镜');
        await stop.waitFor({ state: 'detached' });
        await toolbarButton('AI 生成分镜').waitFor();
        expectEqual(liveShots(chapter), before, 'shots after the stop');

        // A refused split says what failed beside the toolbar, not only in a toast.
        stuck.state.refuse = 401;
        await toolbarButton('AI 生成分镜').click();
        await dialogSettled(page, ask);
        await ask.getByRole('button', { name: '替换生成' }).click();
        const note = page.getByTestId('sb-split-failure');
        await note.getByText(/^生成分镜失败：/).waitFor();
        await shot('storyboard-split-failure.png');
        expectEqual(liveShots(chapter), before, 'shots after the failure');

        // The idea box of an empty free chapter splits with the choice of the selector above it, and stops the same way.
        const free = await call('create_project', { input: { title: '卡住的分镜', summary: '', genre: '', status: '连载中', content_type: 'free' } });
        const chapters = await call('list_chapters', { projectId: free });
        const empty = chapters.length ? chapters[0].id : await call('create_chapter', { input: { project_id: free, title: '分镜集', content: '' } });
        await openBoard(free, empty);
        await pickSelectOption(page, page.getByRole('combobox', { name: '分镜 AI' }), '卡住的服务');
        await page.getByLabel('想做什么').fill('十秒开业宣传');
        await page.getByLabel('想做什么').press('Control+Enter');
        await expectSoon(() => stuck.state.held, 1, 'requests the silent service holds', 30_000);
        const ideaStop = page.locator('.sb-idea-box').getByTestId('sb-split-stop');
        await ideaStop.waitFor();
        await shot('storyboard-idea-box-stop.png');
        await ideaStop.click();
        await expectSoon(() => stuck.state.closedByClient, 2, 'connections the program closed itself', 30_000);
        await toast('已停止生成分镜');
        expectEqual(fake.state.requests, asked, 'requests to the default provider');
        expectEqual(liveShots(empty).length, 0, 'shots of the stopped free chapter');
      } finally {
        stuck.close();
      }
    });
  } finally {
    fake.close();
  }
}
