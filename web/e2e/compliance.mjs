// Browser steps of the advertising-law check: the badge of a product work's
// storyboard, the drawer's findings with their places, an ignore with a reason
// that stays silent on the next check and its undo, a user lexicon
// imported from pasted text, the AI rewrite of one sentence against a fake
// chat service with its freshness checks, the fact check of the claims against the
// bound product's data, the check of a chapter candidate, and the keystrokes
// in a long marked field, timed (the area runs alone).
import { mkdirSync } from 'node:fs';
import { startFakeChat } from './fakeChat.mjs';
import { CPU_RATE, dialogSettled, openSelectList, pickSelectOption } from './harness.mjs';
import { KEYS, keystrokeText, msText, pct, resetKeys, watchKeys } from './largeWork.mjs';
import { openFromBookshelf, screenshotter, toastWaiter, workWithShots } from './kit.mjs';

/** @param {object} t what the harness shares (see harness.mjs). */
export async function complianceSteps(t) {
  const { page, base, call, step, expectEqual, expectSoon, expectTrue, screenshotDir } = t;
  mkdirSync(screenshotDir, { recursive: true });
  const shot = screenshotter(page, screenshotDir, { parkMouse: true });
  const toast = toastWaiter(page);

  const { work, chapter } = await workWithShots(call, {
    title: '面霜口播',
    genre: '美妆',
    product: true,
    content: '开场白。\r\n这是最佳的选择。',
    shots: [
      { scene: '梳妆台', shot_type: '近景', narration: '这是全网最好的国家级面霜' },
      { scene: '窗边', shot_type: '中景', narration: '早晚各一次，续航12小时，只要99元' },
    ],
  });
  const cream = await call('create_product', { input: { name: '晚安面霜', brand: '' } });
  await call('add_product_point', { productId: cream, input: { text: '续航12小时', evidence: '第三方检测报告' } });
  await call('set_project_product', { projectId: work, productId: cream });
  const badge = page.getByTestId('compliance-badge');
  const drawer = page.locator('.cp-drawer');
  const card = (term) => drawer.locator('.cp-card').filter({ has: page.locator('.cp-card-head b', { hasText: new RegExp(`^${term}$`) }) });
  const openTotal = async () => {
    const r = await call('check_compliance', { scope: { kind: 'project', project_id: work }, includeIgnored: false });
    return r.summary.high + r.summary.medium + r.summary.hint;
  };

  const fake = await startFakeChat();
  const storedNarration = async (i) => (await call('list_storyboard_shots', { chapterId: chapter }))[i].narration;
  try {
    await step('compliance: a product work\'s storyboard shows the count of open hits on its badge', async () => {
      await openFromBookshelf(page, base, work);
      await page.getByText('分镜', { exact: true }).first().click();
      await page.getByText('列表', { exact: true }).click();
      await page.getByTestId('shot-card').first().waitFor();
      const total = await openTotal();
      expectTrue(total >= 3, `hits in the work: ${total}`);
      await expectSoon(() => badge.textContent(), `合规体检：${total} 条未处理（辅助提示，不构成法律意见）`, 'badge');
    });

    await step('compliance: the drawer lists the shot\'s and the chapter\'s hits with their places and basis', async () => {
      await badge.click();
      await drawer.getByText('合规体检', { exact: true }).first().waitFor();
      await card('国家级').waitFor();
      await card('最好').waitFor();
      await card('最佳').waitFor();
      expectTrue((await card('国家级').locator('mark').textContent()) === '国家级', 'marked text');
      expectTrue((await card('国家级').textContent()).includes('镜 1 · 口播'), `place of the shot hit: ${await card('国家级').textContent()}`);
      expectTrue((await card('最佳').textContent()).includes('第1集'), `place of the chapter hit: ${await card('最佳').textContent()}`);
      await card('国家级').getByRole('button', { name: '依据' }).click();
      await card('国家级').locator('.cp-basis').waitFor();
      await drawer.getByText(/^整部作品：已检查 \d+ 字、2 镜$/).waitFor();
      await page.setViewportSize({ width: 900, height: 600 });
      await shot('compliance-1-drawer-900.png');
      await page.setViewportSize({ width: 1540, height: 880 });
      await shot('compliance-2-drawer-1540.png');
    });

    await step('compliance: an ignore with a reason stays silent on the next check, and its undo brings the hit back', async () => {
      const before = await openTotal();
      await card('国家级').getByRole('button', { name: '忽略' }).click();
      const dialog = page.getByRole('dialog', { name: '忽略「国家级」' });
      await dialog.waitFor();
      await dialogSettled(page, dialog);
      await dialog.getByText('将忽略该字段内此词的所有出现位置（当前 1 处），之后新增的同词也不再提示').waitFor();
      const ok = dialog.getByRole('button', { name: '确认忽略' });
      expectTrue(await ok.isDisabled(), 'confirm without a reason');
      const reason = dialog.getByLabel('忽略理由');
      const first = (await openSelectList(page, reason)).locator('.ant-select-item-option').first();
      await pickSelectOption(page, reason, await first.textContent());
      await dialog.getByLabel('备注').fill('注册商标名里就有');
      await ok.click();
      await toast('已忽略，可在「显示已忽略」里查看或撤销');
      await dialog.waitFor({ state: 'hidden' });
      await card('国家级').waitFor({ state: 'hidden' });
      await drawer.getByRole('button', { name: /重新体检/ }).click();
      await drawer.getByText('另有 1 处命中已被你忽略（打开「显示已忽略」可查看或撤销）。').waitFor();
      expectEqual(await card('国家级').count(), 0, 'ignored card after the re-check');
      expectEqual(await openTotal(), before - 1, 'open hits after the ignore');
      await expectSoon(() => badge.textContent(), `合规体检：${before - 1} 条未处理（辅助提示，不构成法律意见）`, 'badge after the ignore');

      await drawer.getByLabel('显示已忽略').click();
      const ignored = drawer.locator('.cp-card-ignored').filter({ hasText: '国家级' });
      await ignored.getByText('注册商标名里就有', { exact: false }).waitFor();
      await ignored.getByRole('button', { name: '撤销忽略' }).click();
      await toast('已撤销忽略');
      await drawer.getByLabel('显示已忽略').click();
      await card('国家级').waitFor();
      await expectSoon(() => badge.textContent(), `合规体检：${before} 条未处理（辅助提示，不构成法律意见）`, 'badge after the undo');
    });

    await step('compliance: a pasted user lexicon is imported and its term is found on the next check', async () => {
      await drawer.getByRole('button', { name: '词库说明与自定义词库' }).click();
      const dialog = page.getByRole('dialog', { name: '词库说明与自定义词库' });
      await dialog.waitFor();
      await dialogSettled(page, dialog);
      await dialog.getByText('还没有导入').waitFor();
      await dialog.getByText(/^词库版本 v/).waitFor();
      await dialog.getByLabel('粘贴词表').fill('封神\n绝绝子\n');
      const go = dialog.getByRole('button', { name: '导入', exact: true });
      expectTrue(await go.isDisabled(), 'import without a source note');
      await dialog.getByText('先写来源备注，方便以后回头核对').waitFor();
      await dialog.getByLabel('来源备注').fill('群里的规则页');
      await go.click();
      await dialog.getByText('导入 2 个词（已替换原词库）；跳过 0 个；现共 2 个自定义词').waitFor();
      await toast('已导入 2 个词');
      await dialog.getByText('2 个词', { exact: true }).waitFor();
      await dialog.getByRole('button', { name: '查看词条' }).click();
      await dialog.locator('.ant-table-row').filter({ hasText: '绝绝子' }).waitFor();
      await shot('compliance-3-lexicon-1540.png');
      await dialog.getByRole('button', { name: '关闭' }).last().click();
      await dialog.waitFor({ state: 'hidden' });

      await call('update_chapter', { id: chapter, input: { project_id: work, title: '第1集', content: '开场白。\r\n这是最佳的选择，封神之作。' } });
      await drawer.getByRole('button', { name: /重新体检/ }).click();
      await card('封神').waitFor();
      await drawer.getByText('已启用自定义词 2 个').waitFor();
      await page.setViewportSize({ width: 900, height: 600 });
      await shot('compliance-4-custom-900.png');
      await page.setViewportSize({ width: 1540, height: 880 });
    });

    await step('compliance: the shot number carries its hits; locate selects the hit in the field and a suggestion is filled in', async () => {
      const narration = page.locator('[data-field$=":narration"]').first();
      const first = page.getByTestId('shot-card').first();
      await expectSoon(() => first.locator('.cp-shot-badge').textContent(), '2', 'badge on shot 1');
      expectEqual(await page.getByTestId('shot-card').nth(1).locator('.cp-shot-badge').count(), 0, 'badge on shot 2');
      await card('国家级').getByRole('button', { name: '定位' }).click();
      await expectSoon(
        () => narration.evaluate((el) => [document.activeElement === el, el.selectionStart, el.selectionEnd]),
        [true, 7, 10],
        'selected hit',
      );
      await card('最好').locator('.cp-chip').first().click();
      await toast('已把建议填进输入框，还没有保存：离开输入框时按现有方式保存；不想要的话，离开输入框之前改回原文即可');
      const chip = await card('最好').locator('.cp-chip').first().textContent();
      await expectSoon(() => narration.inputValue(), `这是全网${chip}的国家级面霜`, 'filled field');
      await narration.blur();
      await expectSoon(
        async () => (await call('list_storyboard_shots', { chapterId: chapter }))[0].narration,
        `这是全网${chip}的国家级面霜`,
        'stored after leaving the field',
      );
    });

    await step('compliance: the studio marks the hits in a shot\'s spoken text, also after an emoji typed before them', async () => {
      await page.getByText('编排', { exact: true }).click();
      await page.getByTestId('storyboard-studio').waitFor();
      await page.getByTestId('timeline-tile').first().click();
      const field = page.getByTestId('storyboard-studio').locator('textarea[data-field$=":narration"]');
      await field.waitFor();
      /** Each painted range's text, and whether its rectangle lies inside the field. */
      const painted = () =>
        field.evaluate((el) => {
          const box = el.getBoundingClientRect();
          const out = [];
          for (const name of ['compliance-hit-high', 'compliance-hit-medium', 'compliance-hit-hint']) {
            for (const r of CSS.highlights.get(name) ?? []) {
              const rect = r.getBoundingClientRect();
              const inside = rect.width > 0 && rect.left >= box.left && rect.right <= box.right && rect.top >= box.top && rect.bottom <= box.bottom;
              out.push(`${name.slice(15)}:${r.toString()}:${inside}`);
            }
          }
          return out.sort();
        });
      await field.fill('这是全网最好的国家级面霜');
      await expectSoon(painted, ['high:国家级:true', 'hint:最好:true'], 'painted hits');
      // The emoji's two code units move both marks; they stay on their words.
      await field.evaluate((el) => el.setSelectionRange(0, 0));
      await field.press('Home');
      await page.keyboard.insertText('😀');
      await expectSoon(() => field.inputValue(), '😀这是全网最好的国家级面霜', 'typed text');
      await expectSoon(painted, ['high:国家级:true', 'hint:最好:true'], 'marks after the emoji');
      // A line break typed before them, then taken back: the marks follow their words onto the new line and back.
      await field.press('Enter');
      await expectSoon(() => field.inputValue(), '😀\n这是全网最好的国家级面霜', 'a line break before');
      await expectSoon(painted, ['high:国家级:true', 'hint:最好:true'], 'marks after the line break');
      await field.press('Backspace');
      await expectSoon(() => field.inputValue(), '😀这是全网最好的国家级面霜', 'the line break taken back');
      await expectSoon(painted, ['high:国家级:true', 'hint:最好:true'], 'marks after the break is taken back');
      await page.setViewportSize({ width: 900, height: 600 });
      await shot('compliance-5-studio-900.png');
      await page.setViewportSize({ width: 1540, height: 880 });
      await shot('compliance-6-studio-1540.png');
    });

    await step('compliance: in the studio, locate and fill for a field its form lacks (a product work\'s 对白) warn at once to switch to the list view', async () => {
      const second = (await call('list_storyboard_shots', { chapterId: chapter }))[1];
      const dialogue = '这是顶级的面霜';
      // The update writes every field of the shot: the others go back as they are.
      const keep = ['shot_no', 'order_index', 'scene', 'shot_type', 'visual_kind', 'characters', 'action', 'narration', 'emotion', 'camera',
        'angle', 'composition', 'lens', 'lighting', 'speaker', 'image_prompt', 'negative_prompt', 'notes', 'video_prompt', 'source', 'point_id'];
      const withDialogue = (text) => ({
        ...Object.fromEntries(keep.filter((k) => second[k] !== undefined && second[k] !== null).map((k) => [k, second[k]])),
        project_id: work,
        chapter_id: chapter,
        dialogue: text,
      });
      await call('update_storyboard_shot', { id: second.id, input: withDialogue(dialogue) });
      if (!(await drawer.isVisible())) await badge.click();
      await drawer.getByRole('button', { name: /重新体检/ }).click();
      const hit = card('顶级');
      await hit.waitFor();
      expectTrue((await hit.textContent()).includes('镜 2 · 对白'), `place of the hit: ${await hit.textContent()}`);
      const warning = (text) => page.locator('.ant-message').getByText(text, { exact: true });
      // Well before the 15 s after which an unanswered request would lapse.
      await hit.getByRole('button', { name: '定位' }).click();
      await warning('编排视图里没有「对白」输入框，请切到「列表」视图查看和修改对白').waitFor({ timeout: 5000 });
      await expectSoon(() => page.getByTestId('shot-editor').getAttribute('data-shot-id'), String(second.id), 'the studio shows shot 2');
      await page.setViewportSize({ width: 900, height: 600 });
      await shot('compliance-6a-studio-missing-field-900.png');
      await page.setViewportSize({ width: 1540, height: 880 });
      await warning('编排视图里没有「对白」输入框，请切到「列表」视图查看和修改对白').waitFor({ state: 'hidden' });
      await hit.locator('.cp-chip').first().click();
      await warning('编排视图里没有「对白」输入框，建议没有填入。请切到「列表」视图修改对白').waitFor({ timeout: 5000 });
      await page.waitForTimeout(300); // the message's fade-in
      await shot('compliance-6b-studio-missing-field-1540.png');
      expectEqual(await warning('编排视图里没有「对白」输入框，请切到「列表」视图查看和修改对白').count(), 0, 'a fill shows only its own warning');
      expectEqual((await call('list_storyboard_shots', { chapterId: chapter }))[1].dialogue, dialogue, 'dialogue after the refused fill');
      await call('update_storyboard_shot', { id: second.id, input: withDialogue('') });
      expectEqual((await call('list_storyboard_shots', { chapterId: chapter }))[1].narration, second.narration, 'narration kept');
      await drawer.getByRole('button', { name: /重新体检/ }).click();
      await hit.waitFor({ state: 'hidden' });
      await page.getByTestId('timeline-tile').first().click();
    });

    await step('compliance: "AI 改写这一句" fills a rewrite into the field; a suggestion or a rewrite for text edited since is refused', async () => {
      await call('create_provider', {
        input: { name: '假对话', endpoint: `http://127.0.0.1:${fake.port}/v1`, model: 'fake-model', api_key: 'sk-fake', kind: 'chat', enabled: true, is_default: true },
      });
      fake.state.plain = [JSON.stringify(['这款面霜口碑不错，早晚都能用'])];
      const field = page.getByTestId('storyboard-studio').locator('textarea[data-field$=":narration"]');
      const original = '这是全网最好的国家级面霜';
      const restore = async () => {
        await field.fill(original);
        await field.blur();
        await expectSoon(() => storedNarration(0), original, 'restored narration');
      };
      await restore();
      // The drawer built again reads the new provider.
      if (await drawer.isVisible()) {
        await drawer.locator('.ant-drawer-close').click();
        await drawer.waitFor({ state: 'hidden' });
      }
      await badge.click();
      await drawer.locator('.ant-segmented-item', { hasText: '合规体检' }).click();
      const block = () => card('国家级').locator('.cp-rewrite');
      const rewrite = () => block().getByRole('button', { name: 'AI 改写这一句' });
      const requests = fake.state.requests;
      await rewrite().click();
      await block().getByText(`原句：${original}`).waitFor();
      await block().getByText('改写建议（点选只填入输入框，离开输入框时才保存）：').waitFor();
      expectEqual(fake.state.requests, requests + 1, 'requests of one rewrite');
      expectTrue(fake.state.plainBodies.at(-1).messages.at(-1).content.includes(original), 'the sentence is sent');
      await page.mouse.move(0, 0);
      await page.locator('.ant-tooltip').last().waitFor({ state: 'hidden' });
      await page.setViewportSize({ width: 900, height: 600 });
      await block().scrollIntoViewIfNeeded();
      await shot('compliance-7-rewrite-900.png');
      await page.setViewportSize({ width: 1540, height: 880 });
      await shot('compliance-8-rewrite-1540.png');
      await block().locator('.cp-rewrite-chip').first().click();
      await toast('已把建议填进输入框，还没有保存：离开输入框时按现有方式保存；不想要的话，离开输入框之前改回原文即可');
      await expectSoon(() => field.inputValue(), '这款面霜口碑不错，早晚都能用', 'filled rewrite');
      await field.blur();
      await expectSoon(() => storedNarration(0), '这款面霜口碑不错，早晚都能用', 'stored rewrite');

      // A suggestion for a sentence edited since is not filled in.
      await restore();
      await rewrite().click();
      await block().locator('.cp-rewrite-chip').first().waitFor();
      await field.evaluate((el) => (el.focus(), el.setSelectionRange(0, 0)));
      await page.keyboard.insertText('X');
      await block().locator('.cp-rewrite-chip').first().click();
      await toast('这一处文字已经变了，没有填入。请先点「重新体检」再选建议');
      expectEqual(await field.inputValue(), `X${original}`, 'field after the refused suggestion');
      await expectSoon(() => storedNarration(0), `X${original}`, 'stored edit');

      // A rewrite asked for text edited since goes to no AI service.
      await card('国家级').waitFor();
      const before = fake.state.requests;
      await field.evaluate((el) => (el.focus(), el.setSelectionRange(0, 0)));
      await page.keyboard.insertText('Y');
      await rewrite().click();
      await toast('内容已更新，已重新体检：刚才那次「AI 改写这一句」没有发出，请在命中卡上再点一次');
      expectEqual(fake.state.requests, before, 'requests of a stale rewrite');
      await expectSoon(() => storedNarration(0), `YX${original}`, 'stored second edit');

      // A rewrite the service takes and never answers ends its request on 停止; a refused one says the rewrite failed.
      await expectSoon(async () => (await card('国家级').textContent()).includes('YX'), true, 'the hit checked again after the edit');
      fake.state.silent = true;
      try {
        const held = fake.state.held;
        const closed = fake.state.closedByClient;
        await rewrite().click();
        await expectSoon(() => fake.state.held, held + 1, 'rewrites held by the silent service');
        await block().getByRole('button', { name: '停止' }).click();
        await expectSoon(() => fake.state.closedByClient, closed + 1, 'connections closed by 停止');
        await block().getByRole('button', { name: '停止' }).waitFor({ state: 'detached' });
      } finally {
        fake.state.silent = false;
        fake.dropSilent();
      }
      fake.state.refuse = 401;
      await rewrite().click();
      await block().locator('.cp-rewrite-error').getByText(/^改写失败：/).waitFor();
    });

    await step('fact check: the panel lists every claim with its verdict and basis, adds the AI review\'s checked hints with their cost, and marks itself stale after an edit or a scope switch', async () => {
      const facts = drawer.getByTestId('fact-check-panel');
      const fact = (matched) => facts.locator('.fc-card').filter({ has: page.locator('.cp-card-head b', { hasText: new RegExp(`^${matched}$`) }) });
      if (!(await drawer.isVisible())) await badge.click();
      await drawer.locator('.ant-segmented-item', { hasText: '事实核对' }).click();
      await drawer.locator('.ant-drawer-title').getByText('事实核对').waitFor();
      await facts.getByText('免责说明与已知局限随核对结果一起给出，点「开始核对」后显示在这里。').waitFor();
      await facts.getByText(/^把整部作品的口播 \/ 对白、文字卡与章节正文里的数字/).waitFor();
      await facts.getByRole('button', { name: '开始核对' }).click();
      await fact('99元').waitFor();
      const claim = (await call('check_facts', { scope: { kind: 'project', project_id: work } })).items.find((i) => i.status === 'found');
      expectTrue(claim && '续航12小时'.includes(claim.matched), `a found claim of 续航12小时: ${JSON.stringify(claim)}`);
      expectTrue((await fact('99元').textContent()).includes('未找到依据'), 'verdict of 99元');
      await facts.getByText(/^已检查 \d+ 字、2 镜；比对商品「晚安面霜」的 \d+ 条资料$/).waitFor();
      // Found claims are hidden until asked for.
      expectEqual(await fact(claim.matched).count(), 0, 'found claim while hidden');
      await facts.getByLabel('显示资料中有对应的').click();
      const found = fact(claim.matched);
      await found.waitFor();
      expectTrue((await found.textContent()).includes('资料中有对应'), 'verdict of the found claim');
      await found.getByText('资料出处：卖点 1「续航12小时」').waitFor();
      await found.getByText(`「第1集」镜 2`, { exact: false }).waitFor();
      await facts.getByRole('button', { name: /^已知局限（\d+ 条）$/ }).click();
      await facts.locator('.fc-limits li').first().waitFor();
      await page.setViewportSize({ width: 900, height: 600 });
      await shot('compliance-9-facts-900.png');
      await page.setViewportSize({ width: 1540, height: 880 });
      await shot('compliance-10-facts-1540.png');

      // The AI review adds what the rules cannot catch, keeps only quotes that stand in the text, and says what it cost.
      fake.state.plain = [JSON.stringify([
        { segment: 1, quote: '开场白', reason: '商品资料里没有这句话的依据' },
        { segment: 1, quote: '原文里没有的话', reason: '编造' },
      ])];
      const requests = fake.state.requests;
      await facts.getByRole('button', { name: 'AI 复核' }).click();
      await facts.getByText('AI 补充提示（1 条）').waitFor();
      expectEqual(fake.state.requests, requests + 1, 'requests of the review');
      await facts.locator('.fc-card').filter({ hasText: '「开场白」' }).getByText('商品资料里没有这句话的依据').waitFor();
      await facts.getByRole('button', { name: '已剔除 1 条（引文对不上原文等），查看原因' }).click();
      await facts.getByText(/^原文里没有的话 —— /).waitFor();
      const usage = facts.getByText(/^本次实际发出 1 个请求，已记入用量（估算 [\d,]+ token(，估算费用 .+)?）/);
      await usage.waitFor();
      await usage.scrollIntoViewIfNeeded();
      await shot('compliance-11-facts-ai-1540.png');
      await found.waitFor();

      // A review that the service takes and never answers can be stopped at once.
      fake.state.silent = true;
      try {
        const review = facts.getByRole('button', { name: 'AI 复核' });
        const held = fake.state.held;
        const closed = fake.state.closedByClient;
        await review.click();
        await expectSoon(() => fake.state.held, held + 1, 'reviews held by the silent service');
        const stop = facts.getByRole('button', { name: '停止' });
        await stop.click();
        await stop.waitFor({ state: 'detached' });
        await expectSoon(() => fake.state.closedByClient, closed + 1, 'connections closed by 停止');
        await expectSoon(() => review.evaluate((el) => el.classList.contains('ant-btn-loading')), false, 'the review button after 停止');
        expectEqual(await facts.getByText('AI 补充提示').count(), 0, 'hints of the stopped review');
      } finally {
        fake.state.silent = false;
        fake.dropSilent();
      }

      // Locate selects the claim in the studio's field of that shot.
      await found.getByRole('button', { name: '定位' }).click();
      const second = page.getByTestId('storyboard-studio').locator('textarea[data-field$=":narration"]');
      const narration = (await call('list_storyboard_shots', { chapterId: chapter }))[1].narration;
      const at = narration.indexOf(claim.matched);
      await expectSoon(
        () => second.evaluate((el) => [document.activeElement === el, el.selectionStart, el.selectionEnd]),
        [true, at, at + claim.matched.length],
        'selected claim',
      );

      // A saved edit of a checked text makes the result stale.
      const stale = facts.getByText('内容有修改，下面的结果可能已过期：点「重新核对」更新');
      expectEqual(await stale.count(), 0, 'stale notice before the edit');
      await second.press('End');
      await page.keyboard.insertText('，送小样');
      await second.blur();
      await stale.waitFor();
      await facts.getByRole('button', { name: /重新核对/ }).click();
      await stale.waitFor({ state: 'hidden' });
      // So does a switch of the scope, until the next check.
      await facts.locator('.ant-segmented-item', { hasText: '当前镜' }).click();
      const switched = facts.getByText('范围已切换，下面是之前范围的结果：点「重新核对」更新');
      await switched.waitFor();
      await facts.getByText('范围：当前镜（离线比对，不发网络请求）').waitFor();
      await facts.getByRole('button', { name: /重新核对/ }).click();
      await switched.waitFor({ state: 'hidden' });
      await fact('99元').waitFor();
      await facts.locator('.ant-segmented-item', { hasText: '整部作品' }).click();

      // Closing the drawer while a review waits ends its request; the disclaimer
      // stays with the page when the drawer is built again.
      fake.state.silent = true;
      try {
        const held = fake.state.held;
        const closed = fake.state.closedByClient;
        await facts.getByRole('button', { name: 'AI 复核' }).click();
        await expectSoon(() => fake.state.held, held + 1, 'reviews held by the silent service');
        await drawer.locator('.ant-drawer-close').click();
        await drawer.waitFor({ state: 'hidden' });
        await expectSoon(() => fake.state.closedByClient, closed + 1, 'connections closed by closing the drawer');
      } finally {
        fake.state.silent = false;
        fake.dropSilent();
      }
      await badge.click();
      await drawer.locator('.ant-drawer-title').getByText('事实核对').waitFor();
      await facts.getByRole('button', { name: '开始核对' }).waitFor();
      await facts.getByRole('button', { name: /^已知局限（\d+ 条）$/ }).waitFor();
    });

    await step('compliance: "体检这份" on a chapter candidate lists its hits by severity, and a clean one says so', async () => {
      const risky = '这是全网最好的国家级面霜，早晚各一次。';
      const clean = '质地清爽，早晚各一次。';
      fake.state.plain = [risky, clean];
      if (await drawer.isVisible()) {
        await drawer.locator('.ant-drawer-close').click();
        await drawer.waitFor({ state: 'hidden' });
      }
      await page.getByText('正文', { exact: true }).first().click();
      const panel = page.getByTestId('ai-panel');
      await panel.getByRole('button', { name: '多候选整章' }).click();
      const dialog = page.getByRole('dialog', { name: '多候选整章' });
      const candidate = (text) => dialog.getByTestId('candidate-card').filter({ hasText: text });
      await candidate(risky).waitFor();
      await candidate(clean).waitFor();

      const expected = await call('check_compliance', { scope: { kind: 'text', text: risky, project_id: work, product_id: cream }, includeIgnored: false });
      expectTrue(expected.findings.length >= 2, `hits in the candidate: ${expected.findings.length}`);
      await candidate(risky).getByRole('button', { name: '体检这份' }).click();
      const report = candidate(risky).getByTestId('compliance-report');
      await report.waitFor();
      const { high, medium, hint } = expected.summary;
      expectEqual(await report.locator('.cand-report-summary').textContent(), `体检结果：高 ${high}中 ${medium}低 ${hint}`, 'counts');
      const label = { high: '高', medium: '中', hint: '低' };
      expectEqual(
        await report.locator('.cand-finding').allTextContents(),
        expected.findings.map((f) => `[${label[f.severity]}] ${f.term}：${f.before}${f.matched}${f.after}`),
        'hits',
      );
      await report.getByText(expected.disclaimer).waitFor();

      await candidate(clean).getByRole('button', { name: '体检这份' }).click();
      const none = await call('check_compliance', { scope: { kind: 'text', text: clean, project_id: work, product_id: cream }, includeIgnored: false });
      expectEqual(none.findings.length, 0, 'hits in the clean candidate');
      await candidate(clean).getByTestId('compliance-report').getByText(none.no_findings_note).waitFor();
      await page.setViewportSize({ width: 900, height: 600 });
      await shot('compliance-12-candidates-900.png');
      await page.setViewportSize({ width: 1540, height: 880 });
      await shot('compliance-13-candidates-1540.png');
      await dialog.getByRole('button', { name: '关闭', exact: true }).last().click();
      await dialog.waitFor({ state: 'hidden' });
    });

    await step('compliance: 定位 on a product work\'s card and selling-point hits opens 商品库 on the right tab with the place outlined and focused, also with the CPU throttled ×6', async () => {
      await call('update_product', { id: cream, input: { name: '晚安面霜', brand: '', price_text: '全网最低价 99 元 两支装' } });
      const point = await call('add_product_point', { productId: cream, input: { text: '全网销量第一，100%无刺激', evidence: '' } });
      const pointId = typeof point === 'number' ? point : point.id;
      try {
        const { findings } = await call('check_compliance', { scope: { kind: 'project', project_id: work }, includeIgnored: false });
        const ofCard = findings.find((f) => f.target_kind === 'product' && f.field === 'price_text');
        const ofPoint = findings.find((f) => f.target_kind === 'point' && f.target_id === pointId);
        expectTrue(!!ofCard && !!ofPoint, `product hits: ${JSON.stringify(findings.filter((f) => f.target_kind !== 'shot').map((f) => [f.target_kind, f.field, f.term]))}`);
        // Each mark is recorded as it comes, so that nothing here hangs on the outline's own timer.
        const watchMarks = () =>
          page.evaluate(() => {
            window.__marks = [];
            new MutationObserver((records) => {
              for (const r of records) {
                const el = r.target;
                if (!el.classList.contains('pd-located') || (r.oldValue ?? '').split(' ').includes('pd-located')) continue;
                const place = el.dataset.pointId ? `point ${el.dataset.pointId}` : el.querySelector('#price_text') ? 'price' : el.className;
                window.__marks.push({ place, focused: el.contains(document.activeElement), right: el.getBoundingClientRect().right });
              }
            }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['class'], attributeOldValue: true });
          });
        const cdp = await page.context().newCDPSession(page);
        try {
          for (const rate of [CPU_RATE, Math.max(6, CPU_RATE)]) {
            await cdp.send('Emulation.setCPUThrottlingRate', { rate });
            for (const [f, place, tabName] of [
              [ofCard, 'price', '基本信息'],
              [ofPoint, `point ${pointId}`, /卖点库/],
            ]) {
              await openFromBookshelf(page, base, work);
              await page.getByText('分镜', { exact: true }).first().click();
              await page.getByText('列表', { exact: true }).click();
              await badge.click();
              const hit = card(f.term).filter({ hasText: f.matched });
              await hit.first().waitFor();
              await watchMarks();
              await hit.first().getByRole('button', { name: '定位' }).click();
              await page.waitForURL((u) => u.hash === '#/products');
              await expectSoon(async () => (await page.evaluate(() => window.__marks)).some((m) => m.place === place), true, `${place} marked at ×${rate}`);
              const m = (await page.evaluate(() => window.__marks)).find((x) => x.place === place);
              expectTrue(m.focused, `${place} holds the focus when marked at ×${rate}`);
              expectEqual(await page.getByTestId('products-page').getByRole('tab', { name: tabName }).getAttribute('aria-selected'), 'true', `tab of ${place} at ×${rate}`);
            }
          }
        } finally {
          await cdp.send('Emulation.setCPUThrottlingRate', { rate: CPU_RATE });
          await cdp.detach();
        }
        await shot('compliance-14-product-place.png');
        await openFromBookshelf(page, base, work);
        await page.locator('.ws-main-head .ant-segmented-item', { hasText: '分镜' }).waitFor();
      } finally {
        await call('delete_product_point', { id: pointId });
        await call('update_product', { id: cream, input: { name: '晚安面霜', brand: '', price_text: '' } });
      }
    });

    await step('compliance: keystrokes at the start of a marked 3,000-character field reach the next frame within 16 ms (p50)', async () => {
      const unit = '这款面霜是全网最好的国家级好物，早晚各用一次就够了。\n';
      const long = unit.repeat(Math.ceil(3000 / unit.length)).slice(0, 3000);
      await call('save_storyboard_from_draft', {
        projectId: work,
        chapterId: chapter,
        replace: false,
        source: 'user',
        shots: [{ scene: '浴室', shot_type: '特写', narration: long }],
      });
      await page.locator('.ant-segmented-item', { hasText: '分镜' }).click();
      await page.locator('.ant-segmented-item', { hasText: '编排' }).click();
      const tiles = page.getByTestId('timeline-tile');
      await expectSoon(() => tiles.count(), 3, 'tiles with the long shot');
      await tiles.nth(2).click();
      const field = page.getByTestId('storyboard-studio').locator('textarea[data-field$=":narration"]');
      await expectSoon(() => field.evaluate((el) => el.value.length), 3000, 'length of the long field');
      const marks = () => field.evaluate(() => ['compliance-hit-high', 'compliance-hit-hint'].map((n) => CSS.highlights.get(n)?.size ?? 0));
      const painted = async (what) => {
        const end = Date.now() + 10_000;
        let got = await marks();
        while (Date.now() < end && !(got[0] > 50 && got[1] > 50)) {
          await page.waitForTimeout(100);
          got = await marks();
        }
        expectTrue(got[0] > 50 && got[1] > 50, `${what}: marks painted (high, hint) ${JSON.stringify(got)}`);
      };
      await painted('before typing');
      await page.setViewportSize({ width: 900, height: 600 });
      await field.scrollIntoViewIfNeeded();
      await shot('compliance-14-long-field-900.png');
      await page.setViewportSize({ width: 1540, height: 880 });
      await shot('compliance-15-long-field-1540.png');

      // Typing at the start moves every mark; a pause now and then lets a check's reply repaint them while typing goes on.
      // The marked and the bare field are typed in turns (marked, bare, bare, marked), so that a neighbour's load
      // that comes and goes weighs on both alike.
      await page.evaluate(watchKeys);
      const typeKeys = async (keys) => {
        await field.evaluate((el) => (el.focus(), el.setSelectionRange(0, 0)));
        await page.evaluate(resetKeys);
        for (const [i, k] of [...keys].entries()) {
          await page.keyboard.type(k);
          await page.waitForTimeout(i % 25 === 24 ? 400 : 30);
        }
        await page.waitForFunction((n) => window.__keyLatency.length >= n, keys.length, { timeout: 60_000 });
        return page.evaluate(() => [...window.__keyLatency]);
      };
      const toggle = page.getByTestId('storyboard-studio').getByRole('checkbox', { name: '合规高亮' });
      const lat = [], plain = [];
      for (const [on, keys] of [[true, KEYS.slice(0, 50)], [false, KEYS.slice(50, 100)], [false, KEYS.slice(100, 150)], [true, KEYS.slice(150, 200)]]) {
        if (on) {
          await toggle.check();
          await painted('before typing');
        } else {
          await toggle.uncheck();
          await expectSoon(marks, [0, 0], 'marks with the switch off');
        }
        const got = await typeKeys(keys);
        (on ? lat : plain).push(...got);
        expectTrue((await field.inputValue()).startsWith(keys), 'typed at the start');
        if (on) await painted('after typing');
      }
      console.log(`     marked 3,000-character field: ${keystrokeText(lat)}`);
      console.log(`     unmarked, the same field: ${keystrokeText(plain)}`);
      // Within a frame; a machine on which the bare field already takes most of a frame
      // is held to the marks' own cost over the bare field instead.
      const marked = pct(lat, 0.5), bare = pct(plain, 0.5);
      if (bare < 12) expectTrue(marked < 16, `keystroke p50 in a marked 3,000-character field stays within a frame (${msText(marked)})`);
      else expectTrue(marked < 1.3 * bare + 2, `keystroke p50 marked ${msText(marked)} against ${msText(bare)} unmarked on a slow machine`);
    });
  } finally {
    fake.close();
    await page.setViewportSize({ width: 1540, height: 880 });
  }
}
