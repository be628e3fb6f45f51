// The image side of shots against the fake image service: one shot drawn and
// drawn again, its candidates chosen and removed, the chapter job with its
// confirmation and summary, and own pictures imported onto the shots in order.
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { png, startFakeImage } from './fakeImage.mjs';
import { answerDialogs, withFileDialogs } from './fileDialogs.mjs';
import { dialogSettled } from './harness.mjs';
import { onlyFakeProviders, openFromBookshelf, readDatabase, screenshotter, stopChapterJobOnceStarted, stopTaskCentreRetry, toastWaiter, workWithShots } from './kit.mjs';

export async function shotImagesSteps({ page, context, base, call, step, expectEqual, expectSoon, expectTrue, dataHome, screenshotDir }) {
  const shot = screenshotter(page, screenshotDir);
  const fake = await startFakeImage();
  await withFileDialogs(context);
  const { sql, write } = readDatabase(dataHome);
  const toast = toastWaiter(page);

  await onlyFakeProviders(call, [{ name: '假生图', url: `http://127.0.0.1:${fake.port}/v1`, model: 'fake-image', kind: 'image' }]);
  const { work, chapter, shotIds } = await workWithShots(call, {
    title: '出图测试',
    content: '雨夜街头。',
    shots: ['雨夜街头', '咖啡店门口', '吧台特写'].map((scene) => ({ scene, shot_type: '中景', action: `${scene}的动作`, image_prompt: `${scene}，电影感，竖屏` })),
  });
  const candidates = (shotId) => sql(`SELECT id || '~' || path FROM shot_image WHERE shot_id = ${shotId} AND deleted_at IS NULL ORDER BY id`).split('\n').filter(Boolean);
  const currentPath = (shotId) => sql(`SELECT image_path FROM storyboard_shot WHERE id = ${shotId}`);

  const openBoard = async () => {
    await openFromBookshelf(page, base, work);
    await page.getByText('分镜', { exact: true }).first().click();
    await page.getByText('列表', { exact: true }).click();
    await page.getByTestId('shot-card').first().waitFor();
  };
  const card = (i) => page.getByTestId('shot-card').nth(i);

  try {
    await step('images: three own pictures land on the shots in natural file order', async () => {
      await openBoard();
      const dir = join(dataHome, 'own');
      mkdirSync(dir, { recursive: true });
      const files = ['shot10.png', 'shot2.png', 'shot1.png'].map((name, i) => {
        const path = join(dir, name);
        writeFileSync(path, png([40 + i * 80, 200 - i * 60, 120], 90, 160, 77 + i));
        return path;
      });
      await answerDialogs(page, files);
      await page.getByTestId('sb-toolbar').getByRole('button', { name: /导入图片$/ }).click();
      const dialog = page.getByRole('dialog', { name: '批量导入自有图' });
      await dialog.getByText('3 张图与 3 个镜头一一对应').waitFor();
      const names = await dialog.locator('tbody tr.ant-table-row td:nth-child(2)').allInnerTexts();
      expectEqual(names, ['shot1.png', 'shot2.png', 'shot10.png'], 'natural order');
      await page.setViewportSize({ width: 900, height: 600 });
      await shot('images-own-import-900.png');
      await page.setViewportSize({ width: 1540, height: 880 });
      await dialog.getByRole('button', { name: '导入 3 张' }).click();
      await toast('已导入 3 张图片，并设为对应镜头的当前图');
      const sources = shotIds.map((id) => sql(`SELECT source FROM shot_image WHERE shot_id = ${id} AND deleted_at IS NULL ORDER BY id DESC LIMIT 1`));
      expectEqual(sources, ['import', 'import', 'import'], 'newest candidate of each shot');
      await shot('images-after-import.png');
    });
    await step('images: the candidate strip switches the current picture and removes one', async () => {
      // A second own picture for the first shot: two candidates, the newer one current.
      const extra = join(dataHome, 'own', 'extra.png');
      writeFileSync(extra, png([30, 30, 200], 90, 160, 99));
      await call('import_shot_image', { shotId: shotIds[0], srcPath: extra });
      await openBoard();
      const [older, newer] = candidates(shotIds[0]).map((c) => c.split('~'));
      expectEqual(currentPath(shotIds[0]), newer[1], 'the newer picture is current');
      await card(0).getByRole('button', { name: '候选图' }).click();
      const dialog = page.getByRole('dialog', { name: /· 候选图$/ });
      await dialog.getByText('候选图（2）').waitFor();
      await dialog.locator('.sb-thumb img').nth(1).waitFor();
      await shot('images-candidates.png');
      // Newest first: the tile offered as "设为当前图" is the older picture.
      await dialog.getByRole('button', { name: '设为当前图' }).click();
      await toast('已设为当前图');
      expectEqual(currentPath(shotIds[0]), older[1], 'the older picture is current');
      await dialog.getByRole('button', { name: '设为当前图' }).hover();
      await dialog.getByRole('button', { name: '设为当前图' }).getByTitle('删除候选图').click();
      await page.locator('.ant-popconfirm').getByRole('button', { name: '删除' }).click();
      await dialog.getByText('候选图（1）').waitFor();
      expectEqual(candidates(shotIds[0]).length, 1, 'candidates after the removal');
      expectEqual(currentPath(shotIds[0]), older[1], 'the current picture stays');
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    });

    await step('images: one shot is drawn after its prompt is confirmed, then drawn again', async () => {
      await openBoard();
      const before = candidates(shotIds[1]).length;
      for (let round = 0; round < 2; round++) {
        // Matched by its end: the button's name may begin with its icon's label.
        await card(1).getByRole('button', { name: /重新出图$/ }).click();
        const dialog = page.getByRole('dialog', { name: '出图 · 确认提交参数' });
        await dialog.getByLabel('出图提示词').waitFor();
        expectTrue((await dialog.getByLabel('出图提示词').inputValue()).includes('咖啡店门口'), 'the prompt holds the shot');
        await dialog.getByRole('button', { name: '开始出图' }).click();
        await toast('出图完成');
        // The first round's toast can still be up when the second one starts.
        await expectSoon(() => candidates(shotIds[1]).length, before + round + 1, `candidates after round ${round + 1}`, 30_000);
      }
      const list = candidates(shotIds[1]);
      expectEqual(list.length, before + 2, 'two new candidates');
      expectEqual(currentPath(shotIds[1]), list[list.length - 1].split('~')[1], 'the newest picture is current');
      expectTrue(fake.state.prompts.every((p) => p.includes('咖啡店门口')), 'the service got the shot prompt');
    });

    await step('images: the chapter job asks, skips own pictures unless told to draw over them, and reports; a shot without image prompt is named', async () => {
      const bare = await call('create_storyboard_shot', { input: { project_id: work, chapter_id: chapter, scene: '空镜', shot_type: '远景', image_prompt: '' } });
      const unprompted = '；镜 4 没有出图提示词，未出图（填写或生成出图提示词后可单独出图）';
      await openBoard();
      const before = fake.state.requests;
      await page.getByTestId('sb-toolbar').getByRole('button', { name: /全章出图$/ }).click();
      const ask = page.locator('.ant-modal-confirm').filter({ hasText: '全章出图' });
      await ask.getByText('本章有 3 个分镜带出图提示词。已有自有图的镜头将被跳过，其余镜头调用生图 API 出图（按张计费），确定继续？').waitFor();
      await ask.getByText('同时覆盖我导入的自有图').waitFor();
      // Which shots are drawn, drawn again or skipped, and what it costs.
      const plan = ask.getByTestId('chapter-image-plan');
      await expectSoon(
        async () => (await plan.locator('div').allInnerTexts()).join('|'),
        '共出图 1 张，每张调用一次生图 API（按张计费）。|重画（已有 AI 图）：镜 2；新图设为当前，原先选定的图留在该镜的候选里|跳过（自有图）：镜 1、3|跳过（没有出图提示词）：镜 4',
        'the question names the shots and the pictures',
      );
      await shot('images-chapter-confirm.png');
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '开始出图' }).click();
      // Shots 1 and 3 show own pictures: skipped unless drawn over; shot 2 has an AI picture.
      await toast(`全章出图完成；已跳过 2 个使用自有图的镜头（如需重新出图请勾选覆盖，或在该镜单独出图）${unprompted}`);
      expectEqual(fake.state.requests - before, 1, 'requests without overwrite');
      await page.getByTestId('sb-toolbar').getByRole('button', { name: /全章出图$/ }).click();
      await ask.getByText('同时覆盖我导入的自有图').click();
      await expectSoon(
        async () => (await plan.locator('div').allInnerTexts()).join('|'),
        '共出图 3 张，每张调用一次生图 API（按张计费）。|重画（已有 AI 图）：镜 2；新图设为当前，原先选定的图留在该镜的候选里|覆盖自有图：镜 1、3；新图设为当前，原图留在候选里|跳过（没有出图提示词）：镜 4',
        'drawing over own pictures costs three',
      );
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '开始出图' }).click();
      await toast(`全章出图完成${unprompted}`);
      expectEqual(fake.state.requests - before, 4, 'requests with overwrite');
      for (const id of shotIds) expectTrue(currentPath(id) !== '', `shot ${id} has an image`);
      expectEqual(currentPath(bare), '', 'the shot without image prompt');
      await call('delete_storyboard_shot', { id: bare });
    });

    await step('images: stopping the chapter job mid-way keeps what was drawn and says so', async () => {
      await openBoard();
      const paths = shotIds.map(currentPath);
      const before = fake.state.requests;
      fake.state.delayMs = 1500;
      try {
        await page.getByTestId('sb-toolbar').getByRole('button', { name: /全章出图$/ }).click();
        const ask = page.locator('.ant-modal-confirm').filter({ hasText: '全章出图' });
        await ask.getByText('同时覆盖我导入的自有图').click();
        // The first shot is at the service: stop there.
        await stopChapterJobOnceStarted(page, {
          ask,
          startLabel: '开始出图',
          started: () => fake.state.requests !== before,
          toast,
          stopped: '已停止全章出图（已出的图保留，在途的一镜已中断，其余镜头未处理）',
        });
      } finally {
        fake.state.delayMs = 0;
      }
      expectEqual(fake.state.requests - before, 1, 'no shot after the stop went to the service');
      expectEqual(currentPath(shotIds[1]), paths[1], 'the shots after the stop keep their pictures');
      expectEqual(currentPath(shotIds[2]), paths[2], 'the shots after the stop keep their pictures');
    });

    await step('images: a picture file gone from disk is marked for redrawing when the chapter is first shown', async () => {
      rmSync(join(dataHome, 'com.scrivane.app', currentPath(shotIds[2])), { force: true });
      await openBoard();
      await toast('检测到 1 个分镜的出图文件缺失或损坏，已标为待重出');
      expectEqual(sql(`SELECT status FROM storyboard_shot WHERE id = ${shotIds[2]}`), 'failed', 'the shot waits for a new picture');
    });

    await step('images: the task centre retries a failed picture, and its 停止 ends the wait at the service', async () => {
      const picture = currentPath(shotIds[0]);
      await stopTaskCentreRetry(page, { write, shotId: shotIds[0], kind: 'image', fake, toast, stopped: '已取消出图' });
      expectEqual(currentPath(shotIds[0]), picture, 'the stopped retry keeps the picture');
    });
  } finally {
    fake.close();
  }
}
