// The clip side of shots against the fake video service: one clip followed
// to the end and played in the page, its export, a long take of segments,
// the chapter video job with its question, stop and summary, the studio's
// media column, and a clip that was submitted when the program was closed.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { png } from './fakeImage.mjs';
import { CLIP, startFakeVideo } from './fakeVideo.mjs';
import { answerDialogs, withFileDialogs } from './fileDialogs.mjs';
import { hasFfmpeg, mediaDuration, openStoryboard } from './filmWork.mjs';
import { dialogSettled, pickSelectOption } from './harness.mjs';
import { inEachLook, onlyFakeProviders, readDatabase, screenshotter, stopChapterJobOnceStarted, toastWaiter, workWithShots } from './kit.mjs';

export async function shotMediaSteps({ page, context, base: firstBase, restart, call, step, expectEqual, expectTrue, dataHome, screenshotDir }) {
  let base = firstBase;
  const shot = screenshotter(page, screenshotDir);
  const fake = await startFakeVideo();
  await withFileDialogs(context);
  const { sql } = readDatabase(dataHome);
  const toast = toastWaiter(page);

  await onlyFakeProviders(call, [{ name: '假视频', url: `http://127.0.0.1:${fake.port}/api/v3`, model: 'fake-video', kind: 'video' }]);
  const { work, shotIds } = await workWithShots(call, {
    title: '视频测试',
    content: '雨夜街头。',
    shots: ['雨夜街头', '咖啡店门口', '吧台特写'].map((scene) => ({
      scene,
      shot_type: '中景',
      action: `${scene}的动作`,
      image_prompt: `${scene}，电影感，竖屏`,
      dialogue: '',
      narration: `${scene}的旁白`,
    })),
  });
  const own = join(dataHome, 'own');
  mkdirSync(own, { recursive: true });
  for (const [i, id] of shotIds.entries()) {
    const path = join(own, `p${i}.png`);
    writeFileSync(path, png([60 + i * 60, 120, 200 - i * 50], 90, 160, 5 + i));
    await call('import_shot_image', { shotId: id, srcPath: path });
  }
  const videoTasks = (shotId) => sql(`SELECT status FROM media_task WHERE shot_id = ${shotId} AND kind = 'video' ORDER BY id`).split('\n').filter(Boolean);

  const openBoard = (layout) => openStoryboard(page, base, work, layout);
  const card = (i) => page.getByTestId('shot-card').nth(i);

  try {
    await step('media: a shot clip is confirmed, followed to the end and plays in the page', async () => {
      await openBoard('列表');
      const panel = card(0).getByTestId('shot-video-panel');
      await panel.getByRole('button', { name: /生成视频$/ }).click();
      const dialog = page.getByRole('dialog', { name: '生成视频 · 确认提交参数' });
      await dialog.getByText('首帧图（已出图作图生视频起点；如效果不佳可先重新出图再来）').waitFor();
      await dialog.getByAltText('首帧图').waitFor();
      expectTrue((await dialog.getByLabel('运镜提示词').inputValue()).includes('雨夜街头'), 'the preview prompt holds the shot');
      await dialog.getByText('以下一镜的出图作尾帧，本镜画面收束到它 —— 转场更连贯，不额外花钱').waitFor();
      await dialog.getByText('与下一镜衔接（首尾帧）').click();
      await shot('media-clip-dialog.png');
      await dialog.getByRole('button', { name: '开始生成' }).click();
      await toast('已提交，正在后台生成（可继续其他操作）');
      // The end is told, and the card shows the clip.
      await toast('本镜视频已生成');
      const video = card(0).getByTestId('shot-video');
      await video.waitFor({ timeout: 30_000 });
      const secs = await mediaDuration(video);
      expectTrue(secs > 0.5 && secs < 1.5, `the clip plays for about a second (${secs})`);
      expectEqual(videoTasks(shotIds[0]), ['done'], 'the shot has one finished clip');
      const sent = fake.state.bodies.at(-1);
      expectEqual(sent.content.map((c) => c.role ?? c.type), ['text', 'first_frame', 'last_frame'], 'first and last frame were sent');
      await panel.getByText('已完成').waitFor();
      await panel.getByRole('button', { name: /重新生成视频$/ }).waitFor();
      await shot('media-list-clip.png');
    });

    await step('media: the clip is exported under the name the page proposes', async () => {
      const dest = join(dataHome, 'exported.mp4');
      await answerDialogs(page, dest);
      await card(0).getByTestId('shot-video-panel').getByRole('button', { name: /导出$/ }).click();
      await toast('已导出');
      const last = await page.evaluate(() => window.__e2eLastDialog);
      expectEqual(last.options.defaultPath, `分镜${shotIds[0]}_视频.mp4`, 'proposed name');
      expectTrue(existsSync(dest) && readFileSync(dest).equals(CLIP), 'the exported file is the clip');
    });

    await step('media: a long take is made of segments continued from each last frame', async () => {
      if (!hasFfmpeg) {
        console.log('     (no ffmpeg on this machine: the long take is not joined here)');
        return;
      }
      const before = fake.state.submits;
      const panel = card(1).getByTestId('shot-video-panel');
      await panel.getByRole('button', { name: /生成视频$/ }).click();
      const dialog = page.getByRole('dialog', { name: '生成视频 · 确认提交参数' });
      await dialogSettled(page, dialog);
      await pickSelectOption(page, dialog.getByLabel('长镜头'), '续写到 10 秒');
      await dialog.getByRole('button', { name: '开始生成' }).click();
      await toast('长镜头已生成（尾帧续写）', 60_000);
      expectEqual(fake.state.submits - before, 2, 'two segments went to the service');
      const secs = await mediaDuration(card(1).getByTestId('shot-video'));
      expectTrue(secs > 1.5 && secs < 2.6, `the long take holds both segments (${secs})`);
    });

    await step('media: the chapter video job asks with its counts, shows progress and sums up', async () => {
      await openBoard('列表');
      const before = fake.state.submits;
      fake.state.pollsToFinish = 8;
      try {
        await page.getByTestId('chapter-video-job').click();
        const ask = page.locator('.ant-modal-confirm').filter({ hasText: '全章生成视频' });
        await ask
          .getByText('将尝试为本章最多 3 个已出图分镜逐个图生视频（竖屏 9:16 · 720p · 约 5 秒/镜；已有自导入视频或静图成片的镜头默认跳过），按时长计费、串行较慢（单镜数分钟）。')
          .waitFor();
        await ask.getByText('镜间自动衔接（首尾帧）').waitFor();
        await ask.getByText('同时覆盖我导入的 / 本地合成的视频').waitFor();
        // Every shot gets a clip, the ones with an AI clip again: three clips are paid for.
        const plan = await ask.getByTestId('chapter-media-plan').locator('div').allInnerTexts();
        expectEqual(plan[0], '共生成视频 3 镜，每镜一次图生视频（按时长计费）。', 'the question names the cost');
        expectTrue(plan.every((l) => !l.startsWith('跳过')), `no own clip is skipped (${plan.join(' | ')})`);
        await shot('media-chapter-confirm.png');
        await dialogSettled(page, ask);
        await ask.getByRole('button', { name: '开始生成' }).click();
        await page.getByTestId('chapter-video-job').getByText(/^生成视频 [0-3]\/3$/).waitFor();
        // Every shot came through: no hint at failures that did not happen.
        await toast('全章视频生成完成', 60_000);
      } finally {
        fake.state.pollsToFinish = 1;
      }
      expectEqual(fake.state.submits - before, 3, 'one clip per shot');
      for (const id of shotIds) expectEqual(videoTasks(id).at(-1), 'done', `shot ${id} has a new clip`);

      // One refused submit: the run goes on and the summary points at the failed shot.
      fake.state.failNext = 1;
      await page.getByTestId('chapter-video-job').click();
      const again = page.locator('.ant-modal-confirm').filter({ hasText: '全章生成视频' });
      await dialogSettled(page, again);
      await again.getByRole('button', { name: '开始生成' }).click();
      await toast('全章视频生成完成（失败镜可单独重试）', 60_000);
      expectEqual(shotIds.filter((id) => videoTasks(id).at(-1) === 'failed').length, 1, 'one shot failed');
    });

    await step('media: stopping the chapter video job mid-way leaves the later shots alone', async () => {
      const before = fake.state.submits;
      const counts = shotIds.map((id) => videoTasks(id).length);
      fake.state.hold = true;
      try {
        await page.getByTestId('chapter-video-job').click();
        await stopChapterJobOnceStarted(page, {
          ask: page.locator('.ant-modal-confirm').filter({ hasText: '全章生成视频' }),
          startLabel: '开始生成',
          started: () => fake.state.submits !== before,
          toast,
          stopped: '已停止全章视频生成（已完成的镜头保留，其余镜头未处理）',
        });
      } finally {
        fake.state.hold = false;
      }
      expectEqual(fake.state.submits - before, 1, 'no shot after the stop went to the service');
      expectEqual(videoTasks(shotIds[0]).at(-1), 'cancelled', 'the clip on its way was cancelled');
      expectEqual(videoTasks(shotIds[1]).length, counts[1], 'the second shot got no task');
      expectEqual(videoTasks(shotIds[2]).length, counts[2], 'the third shot got no task');
    });

    await step('media: the studio column shows the clip, its tasks and the clip dialog with its modes', async () => {
      await openBoard('编排');
      const media = page.getByTestId('shot-media');
      await media.getByText('视频', { exact: true }).click();
      // The newest clip of the first shot was cancelled; the one before it plays.
      const secs = await mediaDuration(media.getByTestId('studio-video'));
      expectTrue(secs > 0.5, 'the studio plays the finished clip');
      await media.getByRole('button', { name: '任务记录' }).click();
      await page.locator('.ant-popover').getByText('任务记录', { exact: true }).waitFor();
      await page.locator('.ant-popover').getByText('已取消').first().waitFor();
      await page.keyboard.press('Escape');
      await media.getByRole('button', { name: /生成视频$/ }).click();
      const dialog = page.getByRole('dialog', { name: '生成视频 · 确认提交参数' });
      await dialog.getByText('画面方式').waitFor();
      await dialog.getByText('AI 图生视频·画面会动·更慢更贵').waitFor();
      await dialog.getByText('静图（省钱）').click();
      await dialog.getByText('本地渲染·缓慢推近·免费快').waitFor();
      expectEqual(await dialog.getByLabel('运镜提示词').count(), 0, 'the still mode has no prompt');
      await dialog.getByRole('button', { name: '取消' }).click();
      const looks = [
        ['light', 1540, 880],
        ['dark', 1540, 880],
        ['light', 900, 600],
        ['dark', 900, 600],
      ];
      await inEachLook(page, looks, async (theme, w) => {
        await openBoard('编排');
        await page.getByTestId('shot-media').getByText('视频', { exact: true }).click();
        await page.getByTestId('studio-video').waitFor();
        await shot(`media-studio-${theme}-${w}.png`);
      });
    });

    await step('media: the studio tells when its clip is done and switches the preview to it', async () => {
      await openBoard('编排');
      await page.locator(`[data-testid="timeline-tile"][data-shot-id="${shotIds[1]}"]`).click();
      const media = page.getByTestId('shot-media');
      await media.getByText('图片', { exact: true }).click();
      await media.getByRole('button', { name: /生成视频$/ }).click();
      const dialog = page.getByRole('dialog', { name: '生成视频 · 确认提交参数' });
      await dialog.getByRole('button', { name: '开始生成' }).click();
      await toast('已提交，后台生成中');
      await toast('本镜视频已生成');
      await media.getByTestId('studio-video').waitFor();
      // The preview left the picture for the clip.
      expectEqual(await media.getByAltText('当前图').count(), 0, 'pictures shown beside the new clip');
      expectTrue((await mediaDuration(media.getByTestId('studio-video'))) > 0.5, 'the studio plays the new clip');
    });

    await step('media: a product work\'s media column fits its four buttons at 1540×880 and 900×600', async () => {
      const { work: product } = await workWithShots(call, {
        title: '带货测试',
        genre: '不限',
        product: true,
        content: '好用的洗面奶。',
        shots: [{ scene: '洗手台', shot_type: '近景', action: '挤出洗面奶', image_prompt: '', dialogue: '', narration: '这支洗面奶控油又温和。', visual_kind: '产品实拍' }],
      });
      for (const [w, h] of [
        [1540, 880],
        [900, 600],
      ]) {
        await page.setViewportSize({ width: w, height: h });
        await openStoryboard(page, base, product, '编排');
        const media = page.getByTestId('shot-media');
        const buttons = media.locator('.sb-media-big');
        expectEqual((await buttons.allInnerTexts()).map((t) => t.replace(/\s/g, '')), ['上传自有图', '静图成片', '填充素材', '配音'], `the buttons at ${w}×${h}`);
        const faults = await media.evaluate((panel) => {
          const box = panel.getBoundingClientRect();
          const inner = panel.clientWidth + box.left;
          return [...panel.querySelectorAll('.sb-media-big')].flatMap((b) => {
            const r = b.getBoundingClientRect();
            const label = b.innerText.replace(/\s/g, '');
            const out = [];
            if (r.left < box.left - 1 || r.right > inner + 1) out.push(`${label} reaches past the column (${Math.round(r.left)}…${Math.round(r.right)} of ${Math.round(box.left)}…${Math.round(inner)})`);
            const text = [...b.querySelectorAll('span')].find((e) => e.textContent.replace(/\s/g, '') === label && !e.querySelector('span'));
            if (text && text.scrollWidth > text.clientWidth + 1) out.push(`${label} is cut (${text.scrollWidth} > ${text.clientWidth})`);
            if (b.scrollWidth > b.clientWidth + 1) out.push(`${label} overflows its button (${b.scrollWidth} > ${b.clientWidth})`);
            return out;
          });
        });
        expectEqual(faults, [], `the media buttons at ${w}×${h}`);
        await shot(`media-product-studio-${w}.png`);
      }
      await page.setViewportSize({ width: 1540, height: 880 });
    });

    await step('media: a clip submitted when the program closed is followed after the restart', async () => {
      fake.state.hold = true;
      const task = await call('generate_shot_video', { shotId: shotIds[2] });
      expectEqual(task.status, 'running', 'the clip is at the service');
      base = await restart();
      fake.state.hold = false;
      await openBoard('列表');
      // The program polls the service again by itself and the card shows the clip.
      await card(2).getByTestId('shot-video-panel').getByText('已完成').waitFor({ timeout: 30_000 });
      await mediaDuration(card(2).getByTestId('shot-video'));
      expectEqual(sql(`SELECT status FROM media_task WHERE id = ${task.id}`), 'done', 'the resumed task is done');
    });
  } finally {
    fake.state.hold = false;
    fake.close();
  }
}
