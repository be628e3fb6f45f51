// Browser steps of the AI writing assistant panel. A tiny OpenAI-compatible
// chat service on loopback streams the replies; what the page stored is read
// back from app.db with sqlite3.
import { mkdirSync } from 'node:fs';
import { startFakeChat } from './fakeChat.mjs';
import { clickMenuItem, dialogSettled, expectSoon } from './harness.mjs';
import { openFromBookshelf, readDatabase, screenshotter } from './kit.mjs';

/**
 * @param {object} t what the harness shares: page, base, call, step, expectEqual,
 *   expectTrue, dataHome and the folder for screenshots.
 */
export async function aiSteps(t) {
  const { page, context, first, base, call, step, expectEqual, expectTrue, dataHome, screenshotDir } = t;
  const { rows } = readDatabase(dataHome);
  const content = (id) => rows(`SELECT content FROM chapter WHERE id = ${Number(id)}`)[0]?.content;
  mkdirSync(screenshotDir, { recursive: true });
  const shot = screenshotter(page, screenshotDir);

  const fake = await startFakeChat();
  const panel = page.getByTestId('ai-panel');
  const area = page.getByTestId('chapter-text');
  const status = page.getByTestId('save-status');
  const clearProviders = async () => {
    for (const p of await call('list_providers')) await call('delete_provider', { id: p.id });
  };
  const addFakeProvider = () =>
    call('create_provider', {
      input: { name: '假对话', endpoint: `http://127.0.0.1:${fake.port}/v1`, model: 'fake-model', api_key: 'sk-fake', kind: 'chat', enabled: true, is_default: true },
    });
  const openWork = async (id) => {
    await openFromBookshelf(page, base, id);
    await panel.waitFor();
  };
  const openChapter = (id) => page.locator(`[data-testid="chapter-row"][data-chapter-id="${id}"]`).click();

  // Within one page a work is opened without a reload, which would end the run.
  const switchWork = async (p, id) => {
    await p.goto(`${base}/#/library`);
    await p.locator(`[data-project-id="${id}"]`).click();
    await p.waitForURL((u) => u.hash === '#/workspace');
    await p.getByTestId('ai-panel').waitFor();
  };
  const throttle = async (p) => {
    const cdp = await context.newCDPSession(p);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 6 });
    return cdp;
  };
  const unthrottle = async (cdps) => {
    for (const cdp of cdps) await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 }).catch(() => {});
  };

  try {
    await step('ai: the whole road of a new user, from onboarding to a stored AI chapter', async () => {
      await clearProviders();
      // A new user: nothing remembers an onboarding.
      await call('delete_config', { key: 'onboarded' }).catch(() => {});
      await page.goto(`${base}/`);
      await page.reload();
      await page.getByText('欢迎使用 Scrivane').waitFor();
      await shot('ai-1-onboarding.png');
      await page.getByRole('button', { name: /先逛逛/ }).click();
      await page.getByText('我的作品').waitFor();
      await page.locator('.library-tools').getByRole('button', { name: '新建作品' }).click();
      const dialog = page.getByRole('dialog', { name: '新建作品' });
      await dialog.getByPlaceholder('给你的作品起个名字').fill('风起青萍');
      await dialog.getByRole('button', { name: '创建并开始写作' }).click();
      await page.waitForURL((u) => u.hash === '#/workspace');
      const work = (await call('list_projects')).find((p) => p.title === '风起青萍');
      expectTrue(!!work, 'the new work is stored');
      await addFakeProvider();
      await page.reload();
      await page.getByText('或手动新建第一章').click();
      const chDialog = page.getByRole('dialog', { name: '新建章节' });
      await chDialog.getByRole('button', { name: '创建' }).click();
      await chDialog.waitFor({ state: 'hidden' });
      await area.waitFor();
      const [chapter] = await call('list_chapters', { projectId: work.id });
      // The writer starts the chapter by hand, then lets the AI write it.
      await area.fill('少年推开了山门。');
      await status.filter({ hasText: '已自动保存' }).waitFor();
      await shot('ai-2-workspace.png');
      await panel.getByRole('button', { name: '生成整章' }).click();
      await panel.getByTestId('ai-text').filter({ hasText: '你好世界' }).waitFor();
      await panel.getByRole('button', { name: '采纳为整章' }).waitFor();
      await shot('ai-3-streamed.png');
      await panel.getByRole('button', { name: '采纳为整章' }).click();
      await page.getByText('已写入本章正文（原内容已替换）').waitFor();
      await status.filter({ hasText: '已自动保存' }).waitFor();
      expectEqual(content(chapter.id), '你好世界', 'stored chapter text');
      // The replaced text is kept as a version.
      const kept = rows(`SELECT source, content FROM chapter_version WHERE chapter_id = ${chapter.id} ORDER BY id`);
      expectTrue(kept.length >= 1, 'a version of the chapter exists');
      expectTrue(kept.some((v) => v.source === 'ai_revise' && v.content === '少年推开了山门。'), `versions ${JSON.stringify(kept)}`);
      expectEqual(await area.inputValue(), '你好世界', 'editor text');
      await shot('ai-4-adopted.png');
    });

    let work = 0;
    let c1 = 0;
    let c2 = 0;
    await step('ai: "采纳插入" appends the streamed text after a blank line and stores it', async () => {
      await clearProviders();
      await addFakeProvider();
      work = await call('create_project', { input: { title: '雨巷', summary: '', genre: '都市', status: '连载中' } });
      c1 = await call('create_chapter', { input: { project_id: work, title: '第1章', content: '雨下了一夜。' } });
      c2 = await call('create_chapter', { input: { project_id: work, title: '第2章', content: '' } });
      await openWork(work);
      await openChapter(c1);
      await area.waitFor();
      await panel.getByRole('button', { name: '续写' }).click();
      await panel.getByTestId('ai-text').filter({ hasText: '你好世界' }).waitFor();
      await panel.getByRole('button', { name: '采纳插入' }).click();
      await page.getByText('已插入正文').waitFor();
      await status.filter({ hasText: '已自动保存' }).waitFor();
      await page.waitForTimeout(300);
      expectEqual(content(c1), '雨下了一夜。\n\n你好世界', 'stored chapter text');
      // The output is gone after adopting.
      expectEqual(await panel.getByTestId('ai-text').count(), 0, 'output after adopt');
    });

    await step('ai: replacing a non-empty chapter keeps its text as an "ai_revise" version', async () => {
      await openChapter(c1);
      await panel.getByRole('button', { name: '生成整章' }).click();
      await panel.getByRole('button', { name: '采纳为整章' }).click();
      await page.getByText('已写入本章正文（原内容已替换）').waitFor();
      await status.filter({ hasText: '已自动保存' }).waitFor();
      expectEqual(content(c1), '你好世界', 'stored text');
      const kept = rows(`SELECT content FROM chapter_version WHERE chapter_id = ${c1} AND source = 'ai_revise'`);
      expectEqual(kept.map((r) => r.content), ['雨下了一夜。\n\n你好世界'], 'ai_revise versions');
    });

    await step('ai: 润色 with only white space selected is refused', async () => {
      await openChapter(c1);
      await area.fill('一段话。   另一段。');
      await area.evaluate((el) => {
        el.focus();
        el.setSelectionRange(4, 7);
        el.dispatchEvent(new Event('select', { bubbles: true }));
      });
      const before = fake.state.requests;
      await panel.getByRole('button', { name: '润色' }).click();
      await page.getByText('请先在正文中选中要润色的文字').waitFor();
      expectEqual(fake.state.requests, before, 'requests to the chat service');
    });

    await step('ai: a missing chat provider offers the settings at the chat providers', async () => {
      await clearProviders();
      await page.reload();
      await panel.waitFor();
      await openChapter(c2);
      await panel.getByRole('button', { name: '续写' }).click();
      const confirm = page.locator('.ant-modal-confirm').filter({ hasText: '尚未配置聊天供应商' });
      await dialogSettled(page, confirm);
      await confirm.getByRole('button', { name: '前往配置' }).click();
      await page.waitForURL((u) => u.hash === '#/settings');
      await page.locator('[data-kind="chat"].flash').waitFor();
      // The failed run left no running state behind.
      await addFakeProvider();
    });

    await step('ai: "AI 审校" lists the findings; "一键修复" writes a repair that "采纳为整章" stores', async () => {
      await openWork(work);
      await openChapter(c1);
      await area.fill('林夜的蓝眸一亮。');
      await status.filter({ hasText: '已自动保存' }).waitFor();
      const findings = [
        { level: '冲突', location: '第1段', issue: '瞳色与设定不符', suggestion: '改为金瞳' },
        { level: '润色', location: '结尾', issue: '收尾仓促', suggestion: '' },
      ];
      fake.state.plain = [JSON.stringify(findings)];
      await panel.getByRole('button', { name: 'AI 审校' }).click();
      const dialog = page.getByRole('dialog', { name: 'AI 审校' });
      await dialog.getByText('共 2 条建议（仅供参考，不会自动改动正文）').waitFor();
      expectEqual(await dialog.locator('.ai-tag').allTextContents(), ['冲突', '润色'], 'level tags');
      await shot('ai-6-review.png');
      await dialog.getByRole('button', { name: '修改前存为版本' }).click();
      await page.getByText('已存为版本，可放心据建议修改（历史版本里可回滚）').waitFor();
      const before = rows(`SELECT COUNT(*) AS n FROM chapter_version WHERE chapter_id = ${c1} AND source = 'ai_revise'`)[0].n;

      fake.state.plain = ['林夜的金瞳一亮。'];
      fake.state.plainBodies = [];
      await dialog.getByRole('button', { name: '一键修复' }).click();
      await dialog.waitFor({ state: 'hidden' });
      await page.getByText('修复稿已生成，请在下方查看，确认后点「采纳为整章」替换正文').waitFor();
      await panel.getByTestId('ai-text').filter({ hasText: '林夜的金瞳一亮。' }).waitFor();
      const sent = fake.state.plainBodies[0]?.messages?.at(-1)?.content ?? '';
      expectTrue(sent.endsWith('【待修正的问题】\n1. 瞳色与设定不符（建议：改为金瞳）\n2. 收尾仓促\n'), `repair prompt ${JSON.stringify(sent)}`);
      // The repair keeps the text it starts from as a version.
      const after = rows(`SELECT COUNT(*) AS n FROM chapter_version WHERE chapter_id = ${c1} AND source = 'ai_revise'`)[0].n;
      expectEqual(after, before + 1, 'ai_revise versions after the repair');
      await shot('ai-7-repair.png');
      await panel.getByRole('button', { name: '采纳为整章' }).click();
      await page.getByText('已写入本章正文（原内容已替换）').waitFor();
      await status.filter({ hasText: '已自动保存' }).waitFor();
      expectEqual(content(c1), '林夜的金瞳一亮。', 'stored repaired text');
    });

    await step('ai: "一致性检查" without conflicts says so; a chapter without text is refused', async () => {
      fake.state.plain = ['[]'];
      await panel.getByRole('button', { name: '一致性检查' }).click();
      const dialog = page.getByRole('dialog', { name: '一致性检查（设定冲突）' });
      await dialog.getByText('未发现设定冲突，前后一致 👍').waitFor();
      expectTrue(await dialog.getByRole('button', { name: '一键修复' }).isDisabled(), 'repair disabled without conflicts');
      await dialog.getByRole('button', { name: '知道了' }).click();
      await dialog.waitFor({ state: 'hidden' });
      const before = fake.state.requests;
      await openChapter(c2);
      await panel.getByRole('button', { name: 'AI 审校' }).click();
      await page.getByText('本章还没有正文').waitFor();
      expectEqual(fake.state.requests, before, 'requests to the chat service');
    });

    await step('ai: a stream cut mid-way shows the error and offers its text only as incomplete', async () => {
      await page.waitForFunction(() => !document.querySelector('.ant-message-notice'), null, { timeout: 10_000 });
      await openChapter(c1);
      await area.waitFor();
      const before = content(c1);
      fake.state.cutAfter = 1;
      try {
        await panel.getByRole('button', { name: '生成整章' }).click();
        const failure = panel.getByTestId('ai-failure');
        await failure.filter({ hasText: '生成中断' }).waitFor();
        await panel.getByTestId('ai-text').filter({ hasText: '你好' }).waitFor();
        expectEqual(await panel.getByRole('button', { name: '采纳为整章' }).count(), 0, 'buttons that offer the text as complete');
        await shot('ai-5-broken-off.png');
        // Taking the part anyway is a deliberate choice; declining changes nothing.
        await panel.getByRole('button', { name: '仍采纳（不完整）' }).click();
        const confirm = page.locator('.ant-modal-confirm').filter({ hasText: '采纳不完整的内容？' });
        await dialogSettled(page, confirm);
        await confirm.getByRole('button', { name: '取消' }).click();
        await confirm.waitFor({ state: 'detached' });
        expectEqual(content(c1), before, 'stored text after declining');
      } finally {
        fake.state.cutAfter = null;
      }
      // A run that completes clears the failure.
      // The adopt button shows its full label from the start of the run, disabled until the run ends.
      await panel.getByRole('button', { name: '重新生成' }).click();
      const adopt = panel.getByRole('button', { name: '采纳为整章' });
      await expectSoon(() => adopt.isEnabled(), true, 'the adopt button after the complete run');
      expectEqual(await panel.getByTestId('ai-failure').count(), 0, 'failure notes after a complete run');
      expectEqual(await panel.getByTestId('ai-text').textContent(), '你好世界', 'output of the complete run');
    });

    await step('ai: "一键生成全本" writes the chapters with an outline and no text; "生成摘要" stores a summary', async () => {
      const book = await call('create_project', { input: { title: '全本', summary: '', genre: '玄幻', status: '草稿' } });
      const empty = await call('create_chapter', { input: { project_id: book, title: '开篇', content: '', outline: '少年出山' } });
      const written = await call('create_chapter', { input: { project_id: book, title: '旧章', content: '已有正文', outline: '章纲' } });
      fake.state.plain = ['[]', '少年出山，初遇强敌。'];
      await openWork(book);
      await page.getByRole('button', { name: '一键生成全本' }).click();
      await dialogSettled(page, page.locator('.ant-modal-confirm').last());
      await page.locator('.ant-modal-confirm').getByRole('button', { name: '开始生成' }).click();
      await page.getByText('全本生成完成：共 1 章').waitFor();
      expectEqual(content(empty), '你好世界', 'written chapter');
      expectEqual(content(written), '已有正文', 'the written chapter is left alone');
      expectEqual(rows(`SELECT summary FROM chapter WHERE id = ${empty}`)[0].summary, '少年出山，初遇强敌。', 'summary after writing');

      fake.state.plain = ['旧章的摘要。'];
      await openChapter(written);
      await area.waitFor();
      await page.getByRole('button', { name: '生成摘要', exact: true }).click();
      await page.getByText('已生成本章摘要').waitFor();
      await page.getByText('摘要：旧章的摘要。').waitFor();
      expectEqual(rows(`SELECT summary FROM chapter WHERE id = ${written}`)[0].summary, '旧章的摘要。', 'stored summary');
      await shot('ai-8-summary.png');
    });

    await step('ai: "AI 完善" in the edit dialog fills title, genre and blurb from the work\'s text', async () => {
      fake.state.plain = [JSON.stringify({ title: '雨巷夜行', genre: ['都市', '悬疑'], summary: '一场夜雨，一个秘密。' })];
      fake.state.plainBodies = [];
      await page.goto(`${base}/#/library`);
      await page.locator(`[data-project-id="${work}"]`).click({ button: 'right' });
      await clickMenuItem(page, page.getByRole('menuitem', { name: '编辑信息' }));
      const dialog = page.getByRole('dialog', { name: '编辑作品' });
      await dialog.getByRole('button', { name: 'AI 完善' }).click();
      await page.getByText('AI 已填入题材 / 简介 / 书名建议，请审阅后保存').waitFor();
      expectEqual(await dialog.getByPlaceholder('给你的作品起个名字').inputValue(), '雨巷夜行', 'suggested title');
      expectEqual(await dialog.getByPlaceholder('用一句话概括你的故事…').inputValue(), '一场夜雨，一个秘密。', 'suggested blurb');
      const sent = fake.state.plainBodies[0]?.messages?.at(-1)?.content ?? '';
      expectTrue(sent.includes('林夜的金瞳一亮。'), `the work's text is sent: ${JSON.stringify(sent)}`);
      await dialog.getByRole('button', { name: '取消' }).click();
      expectEqual((await call('get_project', { id: work })).title, '雨巷', 'nothing stored until saved');
    });

    await step('ai: "AI 补全角色卡" fills the card and its image prompt; the card is stored as edited', async () => {
      const card = { role: '主角', one_liner: '17 岁 · 持断剑的夜行少年', appearance: '黑发金瞳', personality: '冷峻寡言', relations: '', traits: '黑发金瞳，冷峻', notes: '' };
      fake.state.plain = [JSON.stringify(card), ' 少年，黑发金瞳，夜色中持断剑 '];
      fake.state.plainBodies = [];
      await openWork(work);
      await page.locator('.rail').getByText('设定集', { exact: true }).click();
      await page.waitForURL((u) => u.hash === '#/story-bible');
      await page.getByRole('button', { name: '新建角色' }).click();
      const editor = page.locator('.ant-drawer-content-wrapper').filter({ hasText: '新建' }).last();
      await editor.getByPlaceholder('角色姓名').fill('林夜');
      await editor.getByRole('button', { name: 'AI 补全角色卡' }).click();
      // With voices on, the same fill also suggests a voice (the fake's last reply repeats).
      await page.getByText(/^AI 已补全并生成出图提示词(、配音音色)?，可微调后保存$/).waitFor();
      await shot('ai-9-character.png');
      expectTrue(fake.state.plainBodies[0].messages.at(-1).content.includes('林夜'), 'the name is sent');
      await editor.getByRole('button', { name: '创建' }).click();
      await page.getByText('已创建', { exact: true }).last().waitFor();
      const [stored] = rows(`SELECT appearance, personality, traits, image_prompt FROM character WHERE project_id = ${work} AND name = '林夜'`);
      expectEqual([stored?.appearance, stored?.personality], ['黑发金瞳', '冷峻寡言'], 'stored card');
      expectEqual(JSON.parse(stored.traits), ['黑发金瞳', '冷峻'], 'stored traits');
      expectEqual(stored.image_prompt, '少年，黑发金瞳，夜色中持断剑', 'stored image prompt');
    });

    await step('ai: a product work writes two candidates side by side; "采纳" replaces the chapter and keeps a version', async () => {
      const shop = await call('create_project', { input: { title: '好物推荐', summary: '', genre: '家居', status: '草稿', content_type: 'product' } });
      const script = await call('create_chapter', { input: { project_id: shop, title: '保温杯', content: '旧口播', outline: '主打保温' } });
      fake.state.plain = ['场景版口播：早上七点，杯里的水还是烫的。', '卖点版口播：这只杯子保温十二小时。'];
      fake.state.plainBodies = [];
      await openWork(shop);
      await openChapter(script);
      await area.waitFor();
      await panel.getByRole('button', { name: '多候选整章' }).click();
      const dialog = page.getByRole('dialog', { name: '多候选整章' });
      await dialog.getByText('卖点版口播：这只杯子保温十二小时。').waitFor();
      await dialog.getByText('场景版口播：早上七点，杯里的水还是烫的。').waitFor();
      await page.waitForTimeout(400);
      await shot('ai-10-candidates.png');
      expectEqual(fake.state.plainBodies.length, 2, 'one request per candidate');
      expectTrue(fake.state.plainBodies[1].messages.at(-1).content.includes('本份的写法：卖点直述'), 'the second angle is asked for');
      await dialog.getByRole('button', { name: '采纳' }).last().click();
      await dialogSettled(page, page.locator('.ant-modal-confirm').last());
      await page.locator('.ant-modal-confirm').getByRole('button', { name: '替换正文' }).click();
      await page.getByText('已替换本章正文；原正文已存为版本（来源「采纳候选前」），可在历史版本里恢复。本章摘要未更新，可手动更新').waitFor();
      expectEqual(content(script), '卖点版口播：这只杯子保温十二小时。', 'adopted text');
      expectEqual(rows(`SELECT source, content FROM chapter_version WHERE chapter_id = ${script}`).map((v) => [v.source, v.content]), [['ai_candidate', '旧口播']], 'kept version');
      expectEqual(await area.inputValue(), '卖点版口播：这只杯子保温十二小时。', 'editor text');
      await dialog.getByRole('button', { name: '关闭', exact: true }).last().click();
      await dialog.waitFor({ state: 'hidden' });
    });

    await step('ai: 停止 ends a 生成整章 the service never answers at the service; another page\'s 401 leaves it alone; another work names what holds the assistant', async () => {
      await clearProviders();
      await addFakeProvider();
      const voyage = await call('create_project', { input: { title: '夜航', summary: '', genre: '悬疑', status: '连载中' } });
      const leaving = await call('create_chapter', { input: { project_id: voyage, title: '启程', content: '船离港。' } });
      const lamp = await call('create_project', { input: { title: '青灯', summary: '', genre: '古风', status: '连载中' } });
      const night = await call('create_chapter', { input: { project_id: lamp, title: '初夜', content: '灯下。' } });
      const second = await context.newPage();
      const cdps = [];
      fake.state.silent = true;
      try {
        cdps.push(await throttle(page));
        await openWork(voyage);
        await openChapter(leaving);
        await area.waitFor();
        const sentBefore = fake.state.requests;
        await panel.getByRole('button', { name: '生成整章' }).click();
        await panel.getByTestId('ai-stop').waitFor();
        await expectSoon(() => fake.state.held, 1, 'requests the silent service holds', 60_000);

        // Another page on the same program: its 续写 fails at once with 401.
        cdps.push(await throttle(second));
        await second.goto(first.url);
        await switchWork(second, lamp);
        const otherPanel = second.getByTestId('ai-panel');
        await second.locator(`[data-testid="chapter-row"][data-chapter-id="${night}"]`).click();
        await second.getByTestId('chapter-text').waitFor();
        fake.state.refuse = 401;
        await otherPanel.getByRole('button', { name: '续写' }).click();
        await otherPanel.getByTestId('ai-failure').waitFor();
        // Its error event reached this page too and changed nothing here.
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
        expectEqual(await panel.getByTestId('ai-failure').count(), 0, 'failures shown in the running page');
        expectTrue(await panel.getByTestId('ai-stop').isVisible(), 'the running page still offers 停止');
        expectEqual(fake.state.held, 1, 'the held request is still open');
        await shot('ai-11-other-page-failed.png');

        // Another work of the running page says what holds the assistant.
        await switchWork(page, lamp);
        await openChapter(night);
        const heldNote = panel.getByTestId('ai-held');
        await heldNote.filter({ hasText: '《夜航》「启程」的生成整章' }).waitFor();
        expectTrue(await panel.getByRole('button', { name: '续写' }).isDisabled(), '续写 while another work runs');
        await shot('ai-12-held-by-other-work.png');

        // Back at its own chapter, 停止 ends the run and closes the transfer.
        await switchWork(page, voyage);
        await openChapter(leaving);
        await panel.getByTestId('ai-stop').click();
        await panel.getByTestId('ai-failure').filter({ hasText: '已停止生成' }).waitFor();
        await expectSoon(() => fake.state.closedByClient, 1, 'connections the program closed itself', 30_000);
        expectEqual(fake.state.held, 0, 'requests still held');
        await shot('ai-13-stopped.png');

        // The other work's assistant is free again, and nothing was sent again.
        await switchWork(page, lamp);
        await openChapter(night);
        await expectSoon(() => panel.getByRole('button', { name: '续写' }).isEnabled(), true, '续写 after the stop');
        expectEqual(await panel.getByTestId('ai-held').count(), 0, 'held notes after the stop');
        expectEqual(fake.state.requests, sentBefore + 2, 'requests: the chapter once, the other page\'s 续写 once');
      } finally {
        fake.state.silent = false;
        fake.state.refuse = null;
        fake.dropSilent();
        await unthrottle(cdps);
        await second.close();
      }
    });

    await step('ai: 多候选整章 held at the service in one page: another page\'s start is refused as busy and shows none of its progress; 停止 ends only the run of its own page', async () => {
      await clearProviders();
      await addFakeProvider();
      const shop = await call('create_project', { input: { title: '两窗好物', summary: '', genre: '家居', status: '草稿', content_type: 'product' } });
      const script = await call('create_chapter', { input: { project_id: shop, title: '保温壶', content: '旧口播', outline: '主打保温' } });
      const second = await context.newPage();
      const cdps = [];
      // The service holds every request but the one numbered `answered`.
      let answered = -1;
      Object.defineProperty(fake.state, 'silent', { configurable: true, get: () => fake.state.requests !== answered });
      let heldStart = null;
      const closedBefore = fake.state.closedByClient;
      const progressOf = (p) => p.getByRole('dialog', { name: '多候选整章' }).getByTestId('candidates-progress');
      try {
        cdps.push(await throttle(page));
        await openWork(shop);
        await openChapter(script);
        await area.waitFor();
        await panel.getByRole('button', { name: '多候选整章' }).click();
        const dialog = page.getByRole('dialog', { name: '多候选整章' });
        await progressOf(page).filter({ hasText: '生成中：第 1 / 2 份（场景切入）' }).waitFor();
        await expectSoon(() => fake.state.held, 1, 'requests the service holds', 60_000);

        // Page B on the same work: its start is held on its way to the program until page A's run has moved on.
        cdps.push(await throttle(second));
        await second.route('**/__scrivane/invoke', (route) => {
          if (!heldStart && route.request().postData()?.includes('"ai_generate_chapter_candidates"')) heldStart = route;
          else route.continue().catch(() => {});
        });
        await second.goto(first.url);
        await switchWork(second, shop);
        await second.locator(`[data-testid="chapter-row"][data-chapter-id="${script}"]`).click();
        await second.getByTestId('chapter-text').waitFor();
        // Every progress line page B shows, however briefly.
        await second.evaluate(() => {
          window.__progressSeen = [];
          new MutationObserver(() => {
            const line = document.querySelector('[data-testid="candidates-progress"]')?.textContent?.trim();
            if (line && window.__progressSeen.at(-1) !== line) window.__progressSeen.push(line);
          }).observe(document.body, { subtree: true, childList: true, characterData: true });
        });
        await second.getByTestId('ai-panel').getByRole('button', { name: '多候选整章' }).click();
        const otherDialog = second.getByRole('dialog', { name: '多候选整章' });
        await expectSoon(() => heldStart !== null, true, "page B's start on its way", 30_000);

        // Page A's first candidate is answered on its retry; its second is held again.
        fake.state.plain = ['场景版口播：壶里的水一夜还烫。'];
        answered = fake.state.requests + 1;
        fake.dropSilent();
        await progressOf(page).filter({ hasText: '生成中：第 2 / 2 份（卖点直述）' }).waitFor({ timeout: 60_000 });
        await expectSoon(() => fake.state.held, 1, 'requests the service holds after the first candidate', 30_000);

        // Page B's start reaches the program now: refused, after every event sent before it has reached page B.
        await heldStart.continue();
        await otherDialog.getByText('没有生成候选').waitFor();
        await otherDialog.getByRole('button', { name: '停止那一轮' }).waitFor();
        await shot('ai-14-candidates-running-page.png');
        await screenshotter(second, screenshotDir)('ai-15-candidates-busy-other-page.png');
        expectEqual(await second.evaluate(() => window.__progressSeen), ['生成中…'], "progress lines page B showed");
        expectEqual(await progressOf(page).textContent().then((t) => t.trim()), '生成中：第 2 / 2 份（卖点直述）', "page A's progress");

        // Page A stops its own run: the held request is dropped, and the finished candidate is kept.
        await dialog.getByRole('button', { name: '停止' }).click();
        await dialog.getByText('已停止：保留已完成的 1 份（共请求 2 份）').waitFor({ timeout: 60_000 });
        await expectSoon(() => fake.state.closedByClient, closedBefore + 1, 'connections the program closed itself', 30_000);
        await dialog.getByText('场景版口播：壶里的水一夜还烫。').waitFor();

        // Page B's next start is its own run, whose progress it shows; page A's outcome stays as it was.
        await otherDialog.getByRole('button', { name: '关闭', exact: true }).last().click();
        await otherDialog.waitFor({ state: 'hidden' });
        await second.getByTestId('ai-panel').getByRole('button', { name: '多候选整章' }).click();
        await progressOf(second).filter({ hasText: '生成中：第 1 / 2 份（场景切入）' }).waitFor({ timeout: 60_000 });
        await expectSoon(() => fake.state.held, 1, "requests held for page B's run", 30_000);
        await otherDialog.getByRole('button', { name: '停止' }).click();
        await otherDialog.getByText('已停止：保留已完成的 0 份（共请求 2 份）').waitFor({ timeout: 60_000 });
        expectEqual(await dialog.getByText('已停止：保留已完成的 1 份（共请求 2 份）').count(), 1, "page A's outcome after page B's run");
        await dialog.getByRole('button', { name: '关闭', exact: true }).last().click();
        await dialog.waitFor({ state: 'hidden' });
      } finally {
        Object.defineProperty(fake.state, 'silent', { value: false, writable: true, configurable: true, enumerable: true });
        await heldStart?.continue().catch(() => {});
        fake.dropSilent();
        await unthrottle(cdps);
        await second.close();
      }
    });

  } finally {
    fake.close();
  }
}
