// The character side of shot media against the fake image and speech
// services: the narrator's voice in the settings, reference portraits on the
// story bible's cards (one, then the batch of missing ones), a voice set on a
// card, a shot dubbed in it, the chapter dubbing refused for voiceless
// characters, and own audio probed and imported onto the shots in order.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startFakeChat } from './fakeChat.mjs';
import { startFakeImage } from './fakeImage.mjs';
import { MP3, WAV, startFakeTts } from './fakeTts.mjs';
import { answerDialogs, withFileDialogs } from './fileDialogs.mjs';
import { mediaDuration } from './filmWork.mjs';
import { dialogSettled, expectSoon, pickSelectOption } from './harness.mjs';
import { inEachLook, onlyFakeProviders, openFromBookshelf, readDatabase, screenshotter, stopTaskCentreRetry, toastWaiter } from './kit.mjs';

export async function dubbingSteps({ page, context, base, call, step, expectEqual, expectTrue, dataHome, screenshotDir, settingOnce }) {
  const shot = screenshotter(page, screenshotDir);
  const image = await startFakeImage();
  const tts = await startFakeTts();
  await withFileDialogs(context);
  const { sql, write } = readDatabase(dataHome);
  const toast = toastWaiter(page);

  await onlyFakeProviders(call, [
    { name: '假生图', url: `http://127.0.0.1:${image.port}/v1`, model: 'fake-image', kind: 'image' },
    { name: '假配音', url: `http://127.0.0.1:${tts.port}/v1`, model: 'FunAudioLLM/CosyVoice2-0.5B', kind: 'tts' },
  ]);
  const voices = await call('list_tts_voices');
  expectTrue(voices.length >= 2, 'the speech provider has a voice catalogue');
  const label = (v) => `${v.label}（${v.gender === 'male' ? '男' : '女'}）`;

  const work = await call('create_project', { input: { title: '配音测试', summary: '', genre: '都市', status: '连载中' } });
  const chapter = await call('create_chapter', { input: { project_id: work, title: '第1章', content: '雨夜街头。' } });
  const character = (name, role) => call('create_character', { input: { project_id: work, name, role, one_liner: '', appearance: `${name}的外貌`, personality: '', relations: '', traits: [], notes: '' } });
  const linXia = await character('林夏', '主角');
  const zhouYi = await character('周毅', '配角');
  const saved = await call('save_storyboard_from_draft', {
    projectId: work,
    chapterId: chapter,
    replace: true,
    source: 'user',
    shots: [
      { scene: '雨夜街头', shot_type: '中景', action: '林夏撑伞', characters: ['林夏'], speaker: '林夏', dialogue: '终于到了。', narration: '', image_prompt: '林夏撑伞，雨夜街头' },
      { scene: '咖啡店门口', shot_type: '近景', action: '周毅推门', characters: ['周毅'], speaker: '周毅', dialogue: '你来晚了。', narration: '' },
      { scene: '吧台特写', shot_type: '特写', action: '咖啡冒着热气', characters: [], dialogue: '', narration: '夜色渐深。' },
    ],
  });
  const shotIds = saved.map((s) => s.id);
  const ttsTasks = (shotId) => sql(`SELECT status || '~' || ifnull(result_path, '') FROM media_task WHERE shot_id = ${shotId} AND kind = 'tts' ORDER BY id`).split('\n').filter(Boolean);

  const openWork = async () => {
    await openFromBookshelf(page, base, work);
  };
  const openBoard = async () => {
    await openWork();
    await page.getByText('分镜', { exact: true }).first().click();
    await page.getByText('列表', { exact: true }).click();
    await page.getByTestId('shot-card').first().waitFor();
  };
  const openBible = async () => {
    await openWork();
    await page.goto(`${base}/#/story-bible`);
    await page.getByTestId('character-card').first().waitFor();
  };
  const card = (i) => page.getByTestId('shot-card').nth(i);
  const bibleCard = (id) => page.locator(`[data-testid="character-card"][data-character-id="${id}"]`);
  // A fake chat service, the only chat provider and the default; a silent one accepts and never answers.
  const onlyChat = async ({ name, silent }) => {
    const chat = await startFakeChat();
    for (const p of await call('list_providers')) if (p.kind === 'chat') await call('delete_provider', { id: p.id });
    await call('create_provider', {
      input: { name, endpoint: `http://127.0.0.1:${chat.port}/v1`, model: 'fake-model', api_key: 'sk-fake', kind: 'chat', enabled: true, is_default: true },
    });
    chat.state.silent = silent;
    return chat;
  };
  const silentChat = () => onlyChat({ name: '卡住的服务', silent: true });
  // 林夏's stored column, to tell that a failed or stopped call left it.
  const storedOfLinXia = (column) => sql(`SELECT ${column} FROM character WHERE id = ${linXia}`);
  // AI 推荐 on 林夏's voice box in the story bible; the box.
  const recommendVoice = async () => {
    await openBible();
    const voiceBox = bibleCard(linXia).getByTestId('voice-box');
    await voiceBox.getByRole('button', { name: /AI 推荐$/ }).click();
    return voiceBox;
  };

  try {
    await step('dubbing: the settings offer the provider voices as the narrator default', async () => {
      await page.goto(`${base}/#/settings`);
      await pickSelectOption(page, page.getByRole('combobox', { name: '旁白默认音色' }), label(voices[1]));
      expectEqual(await settingOnce('tts_narrator_voice', voices[1].id), voices[1].id, 'stored narrator voice');
    });

    await step('dubbing: one portrait is drawn after its prompt, then the batch draws the missing one', async () => {
      await openBible();
      const box = bibleCard(linXia).getByTestId('ref-image-box');
      await box.getByRole('button', { name: 'AI 生成' }).click();
      const dialog = page.getByRole('dialog', { name: '生成「林夏」参考图' });
      await dialog.getByText('上方画风为项目级：改它会同步整部作品（分镜 + 设定集）；下面的提示词只影响本次单张。').waitFor();
      const prompt = dialog.getByLabel('出图提示词');
      await page.waitForFunction(() => {
        const t = document.querySelector('textarea[aria-label="出图提示词"]');
        return t && !t.disabled && t.value.trim() !== '';
      });
      expectTrue((await prompt.inputValue()).includes('林夏'), 'the prompt names the character');
      await prompt.fill('   ');
      expectTrue(await dialog.getByRole('button', { name: '生成' }).isDisabled(), 'a blank prompt cannot be sent');
      await prompt.fill('林夏，短发，雨衣，立绘');
      await dialog.getByRole('button', { name: '生成' }).click();
      await toast('「林夏」参考图已生成');
      await box.getByTestId('ref-thumb').locator('img').waitFor();
      await box.getByRole('button', { name: '重新生成' }).waitFor();
      expectEqual(image.state.prompts.at(-1).includes('林夏，短发，雨衣，立绘'), true, 'the edited prompt went to the service');
      const before = image.state.requests;
      await page.getByTestId('ref-batch').click();
      await toast('参考图补全完成：共 1 个');
      expectEqual(image.state.requests - before, 1, 'only the character without a portrait was drawn');
      await bibleCard(zhouYi).getByTestId('ref-thumb').locator('img').waitFor();
      await page.getByTestId('ref-batch').click();
      await toast('所有角色都已有参考图（如需重做，请在角色卡点「重新生成」）');
      expectEqual(image.state.requests - before, 1, 'the second batch sent nothing');
      // A refused drawing says whose portrait failed, once its dialog is gone.
      image.state.failNext = 20;
      try {
        await box.getByRole('button', { name: '重新生成' }).click();
        const again = page.getByRole('dialog', { name: '生成「林夏」参考图' });
        await page.waitForFunction(() => {
          const t = document.querySelector('textarea[aria-label="出图提示词"]');
          return t && !t.disabled && t.value.trim() !== '';
        });
        await again.getByRole('button', { name: '生成' }).click();
        await page.locator('.ant-message').getByText(/^「林夏」参考图生成失败：/).first().waitFor({ timeout: 60_000 });
      } finally {
        image.state.failNext = 0;
      }
      const looks = [
        ['light', 1540, 880],
        ['dark', 900, 600],
      ];
      await inEachLook(page, looks, async (theme, w) => {
        await page.reload();
        await bibleCard(linXia).getByTestId('ref-thumb').locator('img').waitFor();
        await shot(`dubbing-bible-${theme}-${w}.png`);
      });
    });

    await step('dubbing: a portrait upload that is no picture is refused and keeps the portrait; a broken one is named before 出图', async () => {
      await openBible();
      const box = bibleCard(linXia).getByTestId('ref-image-box');
      const kept = storedOfLinXia('ref_image_path');
      const dir = join(dataHome, 'not-pictures');
      mkdirSync(dir, { recursive: true });
      const txt = join(dir, '设定.txt');
      writeFileSync(txt, '林夏的设定');
      const fake = join(dir, '林夏.png');
      writeFileSync(fake, '这不是图片。'.repeat(200));
      for (const [file, message] of [
        [txt, '仅支持 png / jpg / jpeg / webp 图片'],
        [fake, '文件内容不是有效的 png / jpg / webp 图片'],
      ]) {
        await answerDialogs(page, file);
        await box.getByRole('button', { name: '上传' }).click();
        await page.locator('.ant-message').getByText(message, { exact: true }).first().waitFor({ timeout: 30_000 });
        expectEqual(storedOfLinXia('ref_image_path'), kept, `the portrait stays after ${file}`);
      }
      await box.getByTestId('ref-thumb').locator('img').waitFor();

      // A stored portrait that turned into no picture on disk is left out of 出图, and the confirmation says so.
      const stored = join(dataHome, 'com.scrivane.app', kept);
      const picture = readFileSync(stored);
      writeFileSync(stored, '这不是图片。'.repeat(200));
      try {
        await openBoard();
        await card(0).getByRole('button', { name: /(^|\s)出图$/ }).click();
        const dialog = page.getByRole('dialog', { name: '出图 · 确认提交参数' });
        await dialog.getByTestId('unusable-refs').getByText('角色「林夏」的参考图无法显示（不是可用的图片），本次不会带上；请到设定集重新上传或清除').waitFor();
        await shot('dubbing-unusable-ref.png');
        await dialog.getByRole('button', { name: '取消' }).click();
        await dialog.waitFor({ state: 'hidden' });
      } finally {
        writeFileSync(stored, picture);
      }
    });

    await step('dubbing: a shot whose speaker has no voice shows the hint; the chapter job names the voiceless characters', async () => {
      await openBoard();
      const line = card(0).getByTestId('voice-line');
      await line.getByText('⚠ 角色未设音色：林夏').waitFor();
      await line.getByRole('button', { name: '去设定集配置' }).waitFor();
      // The narration-only shot takes the narrator's voice.
      await card(2).getByTestId('voice-line').getByText(`关联音色：旁白默认 · ${label(voices[1])}`).waitFor();
      await page.getByTestId('chapter-audio-job').click();
      const ask = page.locator('.ant-modal-confirm').filter({ hasText: '全章配音' });
      await ask.getByText('将尝试为本章最多 3 个有对白/旁白的分镜调用配音 API（已有自导入配音的镜头默认跳过；TTS 按字符计费），确定继续？').waitFor();
      await ask.getByText('同时覆盖我导入的配音').waitFor();
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '开始配音' }).click();
      const refusal = page.locator('.ant-modal-confirm').filter({ hasText: '部分角色未配置音色' });
      await refusal.getByText(/以下出场角色未在设定集配置音色：(林夏、周毅|周毅、林夏)/).waitFor();
      await shot('dubbing-missing-voices.png');
      expectEqual(tts.state.requests.length, 0, 'nothing was synthesised');
      await dialogSettled(page, refusal);
      await refusal.getByRole('button', { name: '前往设定集配置' }).click();
      await page.waitForURL((u) => u.hash === '#/story-bible');
    });

    await step('dubbing: after a voice is set on the card, the shot is dubbed in it and its audio plays', async () => {
      await page.getByTestId('character-card').first().waitFor();
      const voiceBox = bibleCard(linXia).getByTestId('voice-box');
      await pickSelectOption(page, voiceBox.getByLabel('配音音色'), label(voices[0]));
      await voiceBox.getByText(label(voices[0]), { exact: true }).first().waitFor();
      expectEqual(storedOfLinXia('voice_id'), voices[0].id, 'stored voice');
      await openBoard();
      await card(0).getByTestId('voice-line').getByText(`关联音色：林夏 · ${label(voices[0])}`).waitFor();
      // Held by the service, the dubbing stops on 停止 and its connection closes.
      tts.state.silent = true;
      try {
        await card(0).getByTestId('shot-dub-panel').getByRole('button', { name: /(^|\s)配音$/ }).click();
        await expectSoon(() => tts.state.held, 1, 'the dubbing the silent service holds', 60_000);
        await card(0).getByTestId('shot-dub-panel').getByRole('button', { name: '停止本镜配音' }).click();
        await expectSoon(() => tts.state.closedByClient, 1, 'connections closed by 停止本镜配音', 30_000);
        await toast('已停止本镜配音');
      } finally {
        tts.state.silent = false;
      }
      await card(0).getByTestId('shot-dub-panel').getByRole('button', { name: /(^|\s)配音$/ }).click();
      await toast('配音完成');
      const secs = await mediaDuration(card(0).getByTestId('shot-audio'));
      expectTrue(secs > 0.3 && secs < 1.2, `the dubbing plays (${secs})`);
      expectTrue(String(tts.state.requests.at(-1).voice).endsWith(voices[0].id), 'the character voice was sent');
      expectEqual(tts.state.requests.at(-1).input.includes('终于到了。'), true, 'the dialogue was spoken');
      await card(0).getByTestId('shot-dub-panel').getByRole('button', { name: /重新配音$/ }).waitFor();
      await shot('dubbing-list.png');
    });

    await step('dubbing: the task centre retries a failed dubbing, and its 停止 ends the wait at the service', () =>
      stopTaskCentreRetry(page, { write, shotId: shotIds[0], kind: 'tts', fake: tts, toast, stopped: '已停止本镜配音' }),
    );

    await step('dubbing: a single shot whose speaker has no voice asks first, in the list and in the studio; 仍用默认音色配音 dubs it', async () => {
      const before = tts.state.requests.length;
      const panel = card(1).getByTestId('shot-dub-panel');
      const ask = page.locator('.ant-modal-confirm').filter({ hasText: '部分角色未配置音色' });
      await panel.getByRole('button', { name: /(^|\s)配音$/ }).click();
      await ask.getByText('以下出场角色未在设定集配置音色：周毅').waitFor();
      expectEqual([tts.state.requests.length, ttsTasks(shotIds[1]).length], [before, 0], 'requests and tasks before the answer');
      await dialogSettled(page, ask);
      await shot('dubbing-shot-asks.png');
      await ask.getByRole('button', { name: '稍后' }).click();
      await ask.waitFor({ state: 'detached' });
      expectEqual(tts.state.requests.length, before, 'requests after 稍后');
      // The last step's 配音完成 must be gone, or it would be taken for this one's.
      const done = page.locator('.ant-message').getByText('配音完成', { exact: true });
      await expectSoon(() => done.count(), 0, 'the last dubbing\'s message gone');
      await panel.getByRole('button', { name: /(^|\s)配音$/ }).click();
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '仍用默认音色配音' }).click();
      await toast('配音完成');
      expectEqual(tts.state.requests.length, before + 1, 'requests after 仍用默认音色配音');
      expectTrue(ttsTasks(shotIds[1]).at(-1).startsWith('done~'), 'the shot has its dubbing');
      await panel.getByRole('button', { name: /重新配音$/ }).waitFor();

      // The studio's 配音 asks the same way.
      await page.getByText('编排', { exact: true }).click();
      await page.locator(`[data-testid="timeline-tile"][data-shot-id="${shotIds[1]}"]`).click();
      const media = page.getByTestId('shot-media');
      await media.getByRole('button', { name: /(^|\s)配音$/ }).click();
      await ask.getByText('以下出场角色未在设定集配置音色：周毅').waitFor();
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '稍后' }).click();
      await ask.waitFor({ state: 'detached' });
      expectEqual(tts.state.requests.length, before + 1, 'requests after 稍后 in the studio');
      await page.getByText('列表', { exact: true }).click();
    });

    await step('dubbing: the chapter job whose speakers lack a voice goes on with 仍用默认音色配音 and dubs every shot', async () => {
      await openBoard();
      const before = tts.state.requests.length;
      await page.getByTestId('chapter-audio-job').click();
      const ask = page.locator('.ant-modal-confirm').filter({ hasText: '全章配音' });
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '开始配音' }).click();
      const refusal = page.locator('.ant-modal-confirm').filter({ hasText: '部分角色未配置音色' });
      await refusal.getByText('以下出场角色未在设定集配置音色：周毅').waitFor();
      await dialogSettled(page, refusal);
      await shot('dubbing-chapter-asks.png');
      expectEqual(tts.state.requests.length, before, 'requests before the answer');
      await refusal.getByRole('button', { name: '仍用默认音色配音' }).click();
      await refusal.waitFor({ state: 'detached' });
      await expectSoon(() => tts.state.requests.length, before + 3, 'requests after 仍用默认音色配音 for the chapter');
      // Every shot dubbed: no hint at failed shots.
      await toast('全章配音生成完成');
      await page.getByTestId('chapter-audio-job').getByText('全章配音').waitFor();
      for (const id of shotIds.slice(0, 3)) expectTrue(ttsTasks(id).at(-1).startsWith('done~'), `shot ${id} has its dubbing`);
    });

    await step('dubbing: own audio files are probed, assigned in natural order and imported; an unsupported file is refused', async () => {
      const dir = join(dataHome, 'own-audio');
      mkdirSync(dir, { recursive: true });
      const files = ['镜10.mp3', '镜2.wav', '镜1.mp3'].map((name) => {
        const path = join(dir, name);
        writeFileSync(path, name.endsWith('.wav') ? WAV : MP3);
        return path;
      });
      await openBoard();
      await answerDialogs(page, files);
      await page.getByTestId('sb-toolbar').getByRole('button', { name: /导入配音$/ }).click();
      const dialog = page.getByRole('dialog', { name: '批量导入自有配音' });
      await dialog.getByText('3 个音频与 3 个镜头一一对应').waitFor();
      await dialog.getByText(/^0\.6 秒$/).first().waitFor();
      const names = await dialog.locator('tbody tr.ant-table-row td:nth-child(2)').allInnerTexts();
      expectEqual(names, ['镜1.mp3', '镜2.wav', '镜10.mp3'], 'natural order');
      await shot('dubbing-own-audio.png');
      await dialog.getByRole('button', { name: '导入 3 个' }).click();
      await toast('已导入 3 条配音，成为对应镜头的最新配音');
      for (const id of shotIds) expectTrue(ttsTasks(id).at(-1).startsWith('done~storyboard_audios'), `shot ${id} has the imported audio`);
      await dialog.waitFor({ state: 'detached' });

      // A text file dressed as audio: flagged before the import and refused by it.
      const bad = join(dir, '坏文件.mp3');
      writeFileSync(bad, '这不是音频');
      await openBoard();
      await answerDialogs(page, [files[2], bad]);
      await page.getByTestId('sb-toolbar').getByRole('button', { name: /导入配音$/ }).click();
      // In the order chosen: the broken file lands on the second shot.
      await dialog.getByText('按文件名自然排序').click();
      await dialog.getByText('选了 2 个音频，本章有 3 个镜头：只导入前 2 个镜头，后面的镜头不变').waitFor();
      await dialog.getByText('1 个文件无法读取时长，导入时会被拒绝（对应镜头保持不变）；表中标黄的行有具体原因').waitFor();
      await dialog.getByText('无法读取', { exact: true }).waitFor();
      const kept = ttsTasks(shotIds[1]).at(-1);
      await dialog.getByRole('button', { name: '导入 2 个' }).click();
      const report = page.getByRole('dialog', { name: '导入完成：成功 1 个，失败 1 个' });
      await report.getByText('坏文件.mp3').waitFor();
      await shot('dubbing-own-audio-refused.png');
      await report.getByRole('button', { name: '知道了' }).click();
      expectEqual(ttsTasks(shotIds[1]).filter((t) => t.startsWith('done')).at(-1), kept, 'the refused file left its shot alone');
    });

    await step('dubbing: AI 推荐 with a reply that names no listed voice fails visibly and keeps the voice', async () => {
      const chat = await onlyChat({ name: '假对话', silent: false });
      try {
        chat.state.plain = ['这个角色很难说'];
        const kept = storedOfLinXia('voice_id');
        const voiceBox = await recommendVoice();
        await page
          .locator('.ant-message')
          .getByText('AI 推荐音色失败：回复「这个角色很难说」不是音色目录里的音色，音色未改动；请重试或换模型', { exact: true })
          .first()
          .waitFor({ timeout: 30_000 });
        expectEqual(chat.state.requests, 1, 'the model was asked once');
        expectEqual(storedOfLinXia('voice_id'), kept, 'the voice stays');
        await voiceBox.getByText(label(voices[0]), { exact: true }).first().waitFor();
        await shot('dubbing-voice-recommend-unusable.png');
      } finally {
        chat.close();
      }
    });

    await step('dubbing: 停止 on AI 推荐 and closing the editor end the request the service holds; a refusal names the voice choice', async () => {
      const chat = await silentChat();
      try {
        const kept = storedOfLinXia('voice_id');
        const voiceBox = await recommendVoice();
        await expectSoon(() => chat.state.held, 1, 'the service holds the choice');
        await shot('dubbing-voice-recommend-waiting.png');
        await voiceBox.getByRole('button', { name: /停止$/ }).click();
        await expectSoon(() => chat.state.closedByClient, 1, 'the stop closed the connection');
        await voiceBox.getByRole('button', { name: /AI 推荐$/ }).waitFor();

        await bibleCard(linXia).getByRole('button', { name: '编辑' }).click();
        const editor = page.getByRole('dialog').filter({ hasText: '编辑角色' });
        await editor.getByRole('button', { name: /AI 推荐$/ }).click();
        await expectSoon(() => chat.state.held, 1, 'the service holds the editor\'s choice');
        await editor.getByRole('button', { name: /停止$/ }).waitFor();
        await editor.locator('.ant-drawer-close').click();
        await editor.waitFor({ state: 'detached' });
        await expectSoon(() => chat.state.closedByClient, 2, 'closing the editor closed the connection');
        expectEqual(storedOfLinXia('voice_id'), kept, 'no voice stored');

        chat.state.silent = false;
        chat.state.refuse = 401;
        await voiceBox.getByRole('button', { name: /AI 推荐$/ }).click();
        await page.locator('.ant-message').getByText(/^AI 推荐音色失败：/).first().waitFor();
        await shot('dubbing-voice-recommend-refused.png');
      } finally {
        chat.close();
      }
    });

    await step('dubbing: 停止 on a portrait\'s drawing, on its prompt and on the batch, and closing its dialog, end the request the service holds', async () => {
      const chat = await silentChat();
      try {
        image.state.silent = true;
        const kept = storedOfLinXia('ref_image_path');
        const drawn = image.state.requests;
        await openBible();
        const box = bibleCard(linXia).getByTestId('ref-image-box');
        const dialog = page.getByRole('dialog', { name: '生成「林夏」参考图' });
        const promptBox = dialog.getByLabel('出图提示词');

        // The AI fill of the blank prompt: 停止 leaves the prompt to write by hand.
        await box.getByRole('button', { name: '重新生成' }).click();
        await expectSoon(() => chat.state.held, 1, 'the service holds the prompt fill');
        await dialog.getByRole('button', { name: /停止$/ }).click();
        await expectSoon(() => chat.state.closedByClient, 1, 'the stop closed the prompt fill\'s connection');
        await page.waitForFunction(() => {
          const t = document.querySelector('textarea[aria-label="出图提示词"]');
          return t && !t.disabled;
        });
        await promptBox.fill('林夏，长发，风衣，立绘');

        // The drawing: 停止 beside the spinning button ends it; nothing is stored.
        await dialog.getByRole('button', { name: '生成' }).click();
        await expectSoon(() => image.state.held, 1, 'the image service holds the drawing');
        expectEqual(image.state.requests - drawn, 1, 'one drawing was sent');
        await dialog.waitFor({ state: 'hidden' });
        await shot('dubbing-portrait-drawing-waiting.png');
        await box.getByRole('button', { name: /停止$/ }).click();
        await expectSoon(() => image.state.closedByClient, 1, 'the stop closed the drawing\'s connection');
        await toast('「林夏」参考图生成已停止');
        await box.getByRole('button', { name: /停止$/ }).waitFor({ state: 'detached' });
        expectEqual(storedOfLinXia('ref_image_path'), kept, 'the portrait stays');

        // Closing the dialog while its prompt is asked for ends that request.
        await box.getByRole('button', { name: '重新生成' }).click();
        await expectSoon(() => chat.state.held, 1, 'the service holds the second prompt fill');
        await dialogSettled(page, dialog);
        await dialog.getByRole('button', { name: '取消' }).click();
        await dialog.waitFor({ state: 'hidden' });
        await expectSoon(() => chat.state.closedByClient, 2, 'closing the dialog closed the connection');

        // The batch of missing portraits: 停止 ends the one under way (here its prompt fill) and the rest.
        const third = await character('沈舟', '配角');
        await openBible();
        await bibleCard(third).waitFor();
        await page.getByTestId('ref-batch').click();
        await expectSoon(() => chat.state.held, 1, 'the service holds the batch\'s prompt fill');
        await page.getByTestId('ref-batch-stop').click();
        await expectSoon(() => chat.state.closedByClient, 3, 'the batch\'s stop closed the connection');
        await toast('参考图补全已停止：已生成 0 个');
        await page.getByTestId('ref-batch-stop').waitFor({ state: 'detached' });
        expectEqual(sql(`SELECT ifnull(ref_image_path, '') FROM character WHERE id = ${third}`), '', 'the batch stored nothing');
        expectEqual(image.state.requests - drawn, 1, 'the stopped batch sent no drawing');
        await call('delete_character', { id: third });
      } finally {
        image.state.silent = false;
        chat.close();
      }
    });

    await step('dubbing: the OpenAI speech preset offers its own voices and gets no instruction in the spoken text', async () => {
      for (const p of await call('list_providers')) if (p.kind === 'tts') await call('delete_provider', { id: p.id });
      await call('create_provider', {
        input: { name: 'OpenAI 配音', endpoint: `http://127.0.0.1:${tts.port}/v1`, model: 'tts-1', api_key: 'sk-fake', kind: 'tts', enabled: true, is_default: true },
      });
      const own = await call('list_tts_voices');
      expectTrue(own.length > 0 && own.every((v) => !voices.some((o) => o.id === v.id)), 'the preset lists voices of its own');
      await openBible();
      const voiceBox = bibleCard(linXia).getByTestId('voice-box');
      await pickSelectOption(page, voiceBox.getByLabel('配音音色'), label(own[1]));
      await voiceBox.getByText(label(own[1]), { exact: true }).first().waitFor();
      await voiceBox.getByLabel('演绎风格').fill('温柔');
      await voiceBox.getByLabel('演绎风格').blur();
      await expectSoon(() => sql(`SELECT voice_id || '|' || voice_style FROM character WHERE id = ${linXia}`), `${own[1].id}|温柔`, 'stored voice and style');
      await openBoard();
      await card(0).getByTestId('voice-line').getByText(`关联音色：林夏 · ${label(own[1])}`).waitFor();
      const before = tts.state.requests.length;
      await card(0).getByTestId('shot-dub-panel').getByRole('button', { name: /重新配音$/ }).click();
      await toast('配音完成');
      expectEqual(tts.state.requests.length, before + 1, 'one speech request');
      const sent = tts.state.requests.at(-1);
      expectEqual(sent.voice, own[1].id, 'the voice name as the service knows it');
      expectEqual(sent.input, '终于到了。', 'the text without an instruction');
      await shot('dubbing-openai-voices.png');
    });
  } finally {
    image.close();
    tts.close();
  }
}
