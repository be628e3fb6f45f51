// Browser steps of the writing side's AI calls: every button of the assistant
// panel reaches the provider its selector shows, and every AI wait of the
// writing pages ends its transfer on 停止 or when its dialog closes. Fake chat
// services on loopback count what reaches them; one of them takes requests
// and never answers.
import { mkdirSync } from 'node:fs';
import { startFakeChat } from './fakeChat.mjs';
import { startFakeImage } from './fakeImage.mjs';
import { startFakeTts } from './fakeTts.mjs';
import { clickMenuItem, dialogSettled, expectSoon, pickSelectOption } from './harness.mjs';
import { openFromBookshelf, screenshotter } from './kit.mjs';

const REVIEW = JSON.stringify([{ level: '冲突', location: '第一段', issue: '眼睛颜色与设定不符', suggestion: '改为黑色' }]);
const CONFLICTS = JSON.stringify([{ setting: '林夜', category: '外貌', location: '第一段', issue: '金瞳', suggestion: '改为黑瞳' }]);

/** @param {object} t what the harness shares (see harness.mjs). */
export async function aiWaitsSteps(t) {
  const { page, base, call, step, expectEqual, expectTrue, screenshotDir } = t;
  mkdirSync(screenshotDir, { recursive: true });
  const shot = screenshotter(page, screenshotDir);
  const usual = await startFakeChat();
  const chosen = await startFakeChat();
  const panel = page.getByTestId('ai-panel');
  const area = page.getByTestId('chapter-text');
  const provider = (name, fake, isDefault) => ({
    name,
    endpoint: `http://127.0.0.1:${fake.port}/v1`,
    model: 'fake-model',
    api_key: 'sk-fake',
    kind: 'chat',
    enabled: true,
    is_default: isDefault,
  });
  const onlyProviders = async (...list) => {
    for (const p of await call('list_providers')) await call('delete_provider', { id: p.id });
    for (const p of list) await call('create_provider', { input: p });
  };
  const openChapter = async (work, chapter) => {
    await openFromBookshelf(page, base, work);
    await panel.waitFor();
    await page.locator(`[data-testid="chapter-row"][data-chapter-id="${chapter}"]`).click();
    await area.waitFor();
  };
  const idle = () => panel.getByTestId('ai-stop').waitFor({ state: 'hidden' });
  // The first n characters, selected as the writer does, with the keyboard.
  const selectFirst = async (n) => {
    await area.focus();
    await page.keyboard.press('Control+Home');
    for (let i = 0; i < n; i++) await page.keyboard.press('Shift+ArrowRight');
  };

  try {
    await step('ai-waits: every AI button of the assistant panel reaches the provider its selector shows', async () => {
      await onlyProviders(provider('常用服务', usual, true), provider('选用服务', chosen, false));
      const work = await call('create_project', { input: { title: '断剑', summary: '', genre: '玄幻', status: '连载中' } });
      const chapter = await call('create_chapter', { input: { project_id: work, title: '雨夜', content: '少年推开了山门，雨下了一夜。' } });
      await openChapter(work, chapter);
      await pickSelectOption(page, panel.locator('.ai-provider').getByRole('combobox'), '选用服务');
      const reaches = async (label, press) => {
        const before = chosen.state.requests;
        await press();
        await expectSoon(() => chosen.state.requests > before, true, `requests of ${label} at the chosen service`, 30_000);
        await idle();
      };
      for (const action of ['续写', '卡文']) await reaches(action, () => panel.getByRole('button', { name: action, exact: true }).click());
      for (const action of ['润色', '扩写']) {
        await reaches(action, async () => {
          await selectFirst(5);
          await panel.getByRole('button', { name: action, exact: true }).click();
        });
      }
      await reaches('生成整章', () => panel.getByRole('button', { name: '生成整章' }).click());

      // Each check, and the 一键修复 of its findings.
      for (const [check, title, findings, reply] of [
        ['AI 审校', 'AI 审校', 'review-findings', REVIEW],
        ['一致性检查', '一致性检查（设定冲突）', 'conflict-findings', CONFLICTS],
      ]) {
        chosen.state.plain = [reply];
        const dialog = page.getByRole('dialog', { name: title });
        await reaches(check, async () => {
          await panel.getByRole('button', { name: check }).click();
          await dialog.getByTestId(findings).waitFor();
        });
        await reaches(`一键修复 of ${check}`, () => dialog.getByRole('button', { name: '一键修复' }).click());
      }
      chosen.state.plain = ['[]'];

      const shop = await call('create_project', { input: { title: '好物', summary: '', genre: '家居', status: '草稿', content_type: 'product' } });
      const script = await call('create_chapter', { input: { project_id: shop, title: '保温杯', content: '旧口播', outline: '主打保温' } });
      chosen.state.plain = ['场景版口播：杯里的水还是烫的。', '卖点版口播：保温十二小时。'];
      await openChapter(shop, script);
      await pickSelectOption(page, panel.locator('.ai-provider').getByRole('combobox'), '选用服务');
      const before = chosen.state.requests;
      await panel.getByRole('button', { name: '多候选整章' }).click();
      const dialog = page.getByRole('dialog', { name: '多候选整章' });
      await dialog.getByText('卖点版口播：保温十二小时。').waitFor();
      expectEqual(chosen.state.requests - before, 2, 'candidate requests at the chosen service');
      await dialog.getByRole('button', { name: '关闭', exact: true }).last().click();
      await dialog.waitFor({ state: 'hidden' });
      chosen.state.plain = ['[]'];
      expectEqual(usual.state.requests, 0, 'requests at the default service');
    });

    // From here on the one provider takes requests and never answers.
    const silent = chosen;
    const waitHeld = () => expectSoon(() => silent.state.held, 1, 'requests the silent service holds', 60_000);
    const closesOnce = async (what, end) => {
      const closed = silent.state.closedByClient;
      await waitHeld();
      await end();
      await expectSoon(() => silent.state.closedByClient, closed + 1, `connections closed by ${what}`, 30_000);
      expectEqual(silent.state.held, 0, `requests still held after ${what}`);
    };

    await step('ai-waits: 停止 and closing the dialog end a review or a consistency check the service never answers; a second press stops the summary', async () => {
      await onlyProviders(provider('卡住的服务', silent, true));
      const work = await call('create_project', { input: { title: '夜航', summary: '', genre: '悬疑', status: '连载中' } });
      const chapter = await call('create_chapter', { input: { project_id: work, title: '启程', content: '船离港。' } });
      await openChapter(work, chapter);
      silent.state.silent = true;
      try {
        const review = page.getByRole('dialog', { name: 'AI 审校' });
        await panel.getByRole('button', { name: 'AI 审校' }).click();
        await closesOnce('停止 in AI 审校', () => review.getByTestId('findings-stop').click());
        await review.waitFor({ state: 'hidden' });
        const check = page.getByRole('dialog', { name: '一致性检查（设定冲突）' });
        await panel.getByRole('button', { name: '一致性检查' }).click();
        await dialogSettled(page, check);
        await shot('ai-waits-1-check-waiting.png');
        await closesOnce('closing 一致性检查', () => check.getByRole('button', { name: '知道了' }).click());
        await check.waitFor({ state: 'hidden' });
        // The footer's summary: pressed again while it waits, it stops.
        await page.getByRole('button', { name: '生成摘要', exact: true }).click();
        await closesOnce('停止 of the summary', () => page.getByRole('button', { name: '停止生成摘要' }).click());
        await page.getByRole('button', { name: '生成摘要', exact: true }).waitFor();
        // The chapter menu's summary: its line in the sidebar has a 停止.
        await page.locator(`[data-testid="chapter-row"][data-chapter-id="${chapter}"]`).click({ button: 'right' });
        await clickMenuItem(page, page.getByRole('menuitem', { name: '生成摘要' }));
        await closesOnce('停止 of the chapter menu\'s summary', () => page.getByRole('button', { name: '停止生成「启程」摘要' }).click());
        await page.getByTestId('ws-summary-run').waitFor({ state: 'detached' });
        // A stop is no failure: nothing is reported.
        expectEqual(await page.locator('.ant-message-error').count(), 0, 'error toasts after the stops');
      } finally {
        silent.state.silent = false;
        silent.dropSilent();
      }
    });

    await step('ai-waits: at 900×600 the folded assistant shows a running or held request', async () => {
      const work = await call('create_project', { input: { title: '青灯', summary: '', genre: '古风', status: '连载中' } });
      const first = await call('create_chapter', { input: { project_id: work, title: '初夜', content: '灯下。' } });
      const second = await call('create_chapter', { input: { project_id: work, title: '次日', content: '天明。' } });
      await page.setViewportSize({ width: 900, height: 600 });
      silent.state.silent = true;
      try {
        await openChapter(work, first);
        const strip = panel.getByRole('button', { name: '展开 AI 创作助手' });
        await strip.click();
        await panel.getByRole('button', { name: '生成整章' }).click();
        await panel.getByRole('button', { name: '收起 AI 创作助手' }).click();
        await waitHeld();
        await panel.getByTestId('ai-strip-busy').waitFor();
        await page.locator(`[data-testid="chapter-row"][data-chapter-id="${second}"]`).click();
        await area.waitFor();
        await panel.getByTestId('ai-strip-busy').filter({ has: page.locator('.ant-spin') }).waitFor();
        expectTrue(await panel.getByTestId('ai-strip-busy').isVisible(), 'the sign while another chapter holds the assistant');
        await shot('ai-waits-2-folded-held.png');
        await strip.click();
        await closesOnce('停止 of the held run', () => panel.getByTestId('ai-held').getByRole('button', { name: '停止' }).click());
        await panel.getByTestId('ai-strip-busy').waitFor({ state: 'detached' });
      } finally {
        silent.state.silent = false;
        silent.dropSilent();
        await page.setViewportSize({ width: 1540, height: 880 });
      }
    });

    await step('ai-waits: the outline stops, keeps its preview while a new run waits, and names its failure on its own page; the story setup\'s draft stops', async () => {
      const work = await call('create_project', { input: { title: '长生', summary: '少年追查师父之死', genre: '玄幻', status: '草稿' } });
      await openFromBookshelf(page, base, work);
      await page.goto(`${base}/#/outline`);
      const outline = page.getByTestId('outline-page');
      await outline.getByText('大纲生成器').waitFor();
      silent.state.silent = true;
      try {
        await outline.getByRole('button', { name: '生成大纲' }).click();
        await closesOnce('停止 of the outline', () => page.getByTestId('outline-stop').click());
        await page.getByTestId('outline-failure').filter({ hasText: '已停止生成' }).waitFor();
      } finally {
        silent.state.silent = false;
      }
      silent.state.pieces = ['# 第一卷 风起\n', '1. 出山 | 下山\n', '2. 入城 | 进京'];
      await outline.getByRole('button', { name: '生成大纲' }).click();
      await page.getByText('大纲原文（可微调，采纳时以此为准 · 共 2 章）').waitFor();
      silent.state.silent = true;
      try {
        await outline.getByRole('button', { name: '重新生成' }).click();
        await waitHeld();
        // The outline before stays on show until the new run sends its first piece.
        expectEqual(await page.getByTestId('outline-chapter').count(), 2, 'chapters shown while the new run waits');
        await page.getByText('共 2 章）').waitFor();
        await shot('ai-waits-3-outline-regenerating.png');
        // Left for the bookshelf; the run fails there and is told only back on its page.
        await page.goto(`${base}/#/library`);
        await page.locator(`[data-project-id="${work}"]`).waitFor();
        silent.dropSilent();
        await page.goto(`${base}/#/outline`);
        await page.getByTestId('outline-failure').filter({ hasText: '生成大纲失败：' }).waitFor();
        expectEqual(await page.getByTestId('outline-chapter').count(), 2, 'chapters kept after the failure');
        await shot('ai-waits-4-outline-failed.png');
      } finally {
        silent.state.silent = false;
        silent.dropSilent();
      }
      silent.state.refuse = 401;
      await outline.getByRole('button', { name: '重新生成' }).click();
      await page.locator('.ant-message').getByText(/^生成大纲失败：/).last().waitFor();
      await page.getByTestId('outline-failure').filter({ hasText: '生成大纲失败：' }).waitFor();
      silent.state.pieces = ['你好', '世界'];

      // The story setup drafts the bible from the adopted outline at once; 停止 ends that too.
      silent.state.silent = true;
      try {
        await outline.getByRole('button', { name: /采纳大纲/ }).click();
        await page.waitForURL((u) => u.hash === '#/story-setup');
        await closesOnce('停止 of the setting draft of the story setup', () => page.getByTestId('setup-stop').click());
        await page.getByText('暂无设定草稿').waitFor();
      } finally {
        silent.state.silent = false;
        silent.dropSilent();
      }
    });

    await step('ai-waits: topics, the story bible\'s drafts and the work\'s blurb end their transfer on 停止 or on closing', async () => {
      const work = await call('create_project', { input: { title: '雨巷', summary: '雨夜重逢', genre: '都市', status: '连载中' } });
      await call('create_chapter', { input: { project_id: work, title: '第1章', content: '雨下了一夜。' } });
      await openFromBookshelf(page, base, work);
      silent.state.silent = true;
      try {
        await page.goto(`${base}/#/topic`);
        await page.getByRole('button', { name: '生成选题方案' }).click();
        await closesOnce('停止 of the topics', () => page.getByTestId('topic-stop').click());
        await page.getByText('填写左侧设定，点「生成选题方案」').waitFor();

        await page.goto(`${base}/#/story-bible`);
        await page.getByTestId('story-bible').getByRole('button', { name: 'AI 生成' }).click();
        const draft = page.getByRole('dialog', { name: 'AI 生成设定' });
        await dialogSettled(page, draft);
        await draft.getByRole('button', { name: '生成', exact: true }).click();
        await closesOnce('停止 of the setting draft', () => draft.getByTestId('bible-draft-stop').click());
        await draft.getByRole('button', { name: '生成', exact: true }).click();
        await closesOnce('closing the setting draft', () => draft.getByRole('button', { name: '取消' }).click());
        await draft.waitFor({ state: 'hidden' });

        await page.goto(`${base}/#/library`);
        await page.locator(`[data-project-id="${work}"]`).click({ button: 'right' });
        await clickMenuItem(page, page.getByRole('menuitem', { name: '编辑信息' }));
        const edit = page.getByRole('dialog', { name: '编辑作品' });
        await dialogSettled(page, edit);
        await edit.getByRole('button', { name: 'AI 完善' }).click();
        await closesOnce('停止 of the blurb', () => edit.getByRole('button', { name: '停止 AI 完善' }).click());
        await edit.getByRole('button', { name: 'AI 完善' }).click();
        await closesOnce('closing the work dialog', () => edit.getByRole('button', { name: '取消' }).click());
        await edit.waitFor({ state: 'hidden' });
        expectEqual(await page.locator('.ant-message-error').count(), 0, 'error toasts after the stops');
      } finally {
        silent.state.silent = false;
        silent.dropSilent();
      }
    });

    await step('ai-waits: 停止 of 「AI 补全角色卡」 ends its image prompt and its voice; the AI cover ends on 停止 and on closing the work dialog', async () => {
      const work = await call('create_project', { input: { title: '孤城', summary: '守城七日', genre: '历史', status: '连载中' } });
      // A voice list to choose from, and auditions that are never answered.
      const tts = await startFakeTts();
      tts.state.silent = true;
      await call('create_provider', {
        input: { name: '配音', endpoint: `http://127.0.0.1:${tts.port}/v1`, model: 'FunAudioLLM/CosyVoice2-0.5B', api_key: 'sk-fake', kind: 'tts', enabled: true, is_default: false },
      });
      await openFromBookshelf(page, base, work);
      await page.goto(`${base}/#/story-bible`);
      await page.getByTestId('story-bible').getByRole('button', { name: '新建角色' }).click();
      const editor = page.getByRole('dialog', { name: '新建角色' });
      await dialogSettled(page, editor);
      await editor.getByLabel('姓名').fill('沈砚');
      // The card comes back; its image prompt and its voice are held side by side.
      silent.state.plain = [JSON.stringify({ role: '主角', one_liner: '守城的书生', appearance: '青衫', personality: '沉稳', traits: ['坚韧'] })];
      silent.state.holdAfter = 1;
      try {
        const closed = silent.state.closedByClient;
        await editor.getByRole('button', { name: 'AI 补全角色卡' }).click();
        await expectSoon(() => silent.state.held, 2, 'the prompt and the voice the silent service holds', 60_000);
        await editor.getByRole('button', { name: '停止补全' }).click();
        await expectSoon(() => silent.state.closedByClient, closed + 2, 'connections closed by 停止补全', 30_000);
        await editor.getByRole('button', { name: 'AI 补全角色卡' }).waitFor();
        expectEqual(await editor.getByLabel('姓名').inputValue(), '沈砚', 'the name kept');
      } finally {
        silent.state.holdAfter = null;
        silent.dropSilent();
        silent.state.plain = ['[]'];
      }
      // 试听 that the speech service never answers: 停止 beside it, and closing the editor, end it.
      const listens = async (what, end) => {
        const closed = tts.state.closedByClient;
        await editor.getByRole('button', { name: '试听' }).click();
        await expectSoon(() => tts.state.held, 1, 'the audition the silent service holds', 60_000);
        await end();
        await expectSoon(() => tts.state.closedByClient, closed + 1, `connections closed by ${what}`, 30_000);
        expectEqual(tts.state.held, 0, `auditions still held after ${what}`);
      };
      try {
        const [first] = await call('list_tts_voices');
        await pickSelectOption(page, editor.getByLabel('配音音色'), `${first.label}（${first.gender === 'male' ? '男' : '女'}）`);
        await listens('停止试听', () => editor.getByRole('button', { name: '停止试听' }).click());
        await editor.getByRole('button', { name: '停止试听' }).waitFor({ state: 'detached' });
        await listens('closing the editor', async () => {
          await editor.getByRole('button', { name: '关闭', exact: true }).first().click();
          await page.getByRole('button', { name: '放弃并关闭' }).click();
        });
        await editor.waitFor({ state: 'hidden' });
      } finally {
        tts.close();
      }

      const image = await startFakeImage();
      image.state.silent = true;
      try {
        await call('create_provider', {
          input: { name: '生图', endpoint: `http://127.0.0.1:${image.port}/v1`, model: 'img', api_key: 'sk-fake', kind: 'image', enabled: true, is_default: true },
        });
        await page.goto(`${base}/#/library`);
        const openEdit = async () => {
          await page.locator(`[data-project-id="${work}"]`).click({ button: 'right' });
          await clickMenuItem(page, page.getByRole('menuitem', { name: '编辑信息' }));
          const edit = page.getByRole('dialog', { name: '编辑作品' });
          await dialogSettled(page, edit);
          return edit;
        };
        const askCover = async (edit) => {
          await edit.getByRole('button', { name: 'AI 生成', exact: true }).click();
          const prompt = page.getByRole('dialog', { name: 'AI 生成封面' });
          await prompt.getByRole('button', { name: '生成', exact: true }).click();
          await prompt.waitFor({ state: 'hidden' });
        };
        const drawCover = async (edit) => {
          await askCover(edit);
          await expectSoon(() => image.state.held, 1, 'the cover the silent service holds', 60_000);
        };
        const ends = async (what, end) => {
          const closed = image.state.closedByClient;
          await end();
          await expectSoon(() => image.state.closedByClient, closed + 1, `connections closed by ${what}`, 30_000);
          expectEqual(image.state.held, 0, `covers still held after ${what}`);
        };
        let edit = await openEdit();
        await drawCover(edit);
        await shot('ai-waits-5-cover-drawing.png');
        await ends('停止 of the cover', () => edit.getByRole('button', { name: '停止', exact: true }).click());
        await page.getByText('已停止 AI 封面生成，封面未改动').waitFor();
        await edit.getByRole('button', { name: '停止', exact: true }).waitFor({ state: 'detached' });
        await drawCover(edit);
        await ends('closing the work dialog', () => edit.getByRole('button', { name: '取消' }).click());
        await edit.waitFor({ state: 'hidden' });
        expectEqual((await call('get_project', { id: work })).cover_path ?? null, null, 'the cover path after the stops');
        expectEqual(await page.locator('.ant-message-error').count(), 0, 'error toasts after the stops');

        // A failure says what failed.
        image.state.silent = false;
        image.state.failNext = 1;
        edit = await openEdit();
        await askCover(edit);
        await page.locator('.ant-message').getByText(/^AI 封面生成失败：/).waitFor();
        await edit.getByRole('button', { name: '取消' }).click();
        await edit.waitFor({ state: 'hidden' });
      } finally {
        image.close();
      }
    });

    await step('ai-waits: a topic reply without titles shows no 「《》」 card and says what it left out', async () => {
      silent.state.plain = [JSON.stringify([{ title: '', logline: '无名' }, { title: '雨巷', logline: '雨夜重逢', genre: '都市' }])];
      await page.goto(`${base}/#/topic`);
      await page.getByRole('button', { name: '生成选题方案' }).click();
      await page.getByText('已略过 1 个没有书名的选题').waitFor();
      expectEqual(await page.getByTestId('topic-card').locator('.topic-card-title').allTextContents(), ['《雨巷》'], 'cards');
      silent.state.plain = ['[]'];
    });
  } finally {
    usual.close();
    chosen.close();
  }
}
