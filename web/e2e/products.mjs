// Browser steps of the product library: the products page with its card form
// and the unsaved-edits question, the table import with its refused lines, the
// selling points (batch paste, drag reordering, AI extraction from a pasted
// page against a fake chat service, with the drafts' high-risk words marked),
// the product's compliance drawer, deleting, and a product work's binding,
// its product script (stopped by a point changed after the preview), the
// material drawer's import through queued file choices (a fake picture
// refused by name), the chapter fill, the reshoot list, a table import
// whose product is named like one in the library, and the new-work picker
// that tells the two apart; the compliance drawer's 定位 of a selling point
// and of a card field.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CPU_RATE, dialogSettled, openSelectList, pickSelectOption } from './harness.mjs';
import { startFakeChat } from './fakeChat.mjs';
import { fileChooser, openFromBookshelf, screenshotter } from './kit.mjs';

/** @param {object} t what the harness shares (see harness.mjs). */
export async function productsSteps(t) {
  const { page, base, token, call, step, expectEqual, expectSoon, expectTrue, screenshotDir } = t;
  mkdirSync(screenshotDir, { recursive: true });
  const shot = screenshotter(page, screenshotDir, { parkMouse: true });
  // At 1540×880, then at 900×600, and back.
  const shotWideAndNarrow = async (wide, narrow) => {
    await shot(wide);
    await page.setViewportSize({ width: 900, height: 600 });
    await page.waitForTimeout(200);
    await shot(narrow);
    await page.setViewportSize({ width: 1540, height: 880 });
  };
  const productsPage = page.getByTestId('products-page');
  const form = page.getByTestId('product-form');
  const item = (name) => productsPage.locator('.pd-item').filter({ hasText: name });
  const openProducts = async () => {
    await page.goto(`${base}/#/products`);
    await page.reload();
    await productsPage.waitFor();
    await page.getByTestId('product-count').waitFor();
  };
  const toast = (text) => page.locator('.ant-message-notice').getByText(text, { exact: true });
  // The bookshelf's 新建作品 dialog with the product content type chosen.
  const newProductWork = async () => {
    await page.goto(`${base}/#/library`);
    await page.reload();
    await page.getByText('我的作品').waitFor();
    await page.locator('.library-tools').getByRole('button', { name: '新建作品' }).click();
    const dialog = page.getByRole('dialog', { name: '新建作品' });
    await dialogSettled(page, dialog);
    await pickSelectOption(page, dialog.locator('.ant-select').first().getByRole('combobox'), '带货口播 · 种草/带货短视频，卖点脚本，真实素材配画面');
    return dialog;
  };
  const choose = fileChooser(base, token, expectEqual);
  const detailOf = async (name) => {
    const p = (await call('list_products')).find((x) => x.name === name);
    return p ? call('get_product', { id: p.id }) : null;
  };

  const fake = await startFakeChat();
  try {
    await step('products: the rail leads to an empty library that counts 0 / 1000', async () => {
      await page.getByText('跳过，先逛逛 →').click();
      await page.getByText('我的作品').waitFor();
      await page.locator('.rail').getByText('商品库', { exact: true }).click();
      await productsPage.waitFor();
      await page.getByText('还没有商品', { exact: true }).waitFor();
      expectEqual(await page.getByTestId('product-count').textContent(), '0 / 1000 个商品', 'count');
      await page.getByText('商品库是卖点、参数、禁用词的唯一事实源，建好后可以绑定到带货作品。').waitFor();
    });

    await step('products: a new product is selected; an edit asks before leaving and is saved', async () => {
      await productsPage.locator('.pd-header').getByRole('button', { name: '新建商品' }).click();
      const dialog = page.getByRole('dialog', { name: '新建商品' });
      await dialog.getByPlaceholder('例如：控油洗面奶').fill('保温杯');
      await dialog.getByText('品牌').locator('..').locator('..').getByRole('textbox').fill('暖暖');
      await dialog.getByRole('button', { name: '创建' }).click();
      await toast('商品已创建').waitFor();
      await form.waitFor();
      expectEqual(await form.getByPlaceholder('必填').inputValue(), '保温杯', 'name in the form');
      await expectSoon(() => page.getByTestId('product-count').textContent(), '1 / 1000 个商品', 'count');

      const save = form.getByRole('button', { name: '保存商品信息' });
      expectTrue(await save.isDisabled(), 'save is off while clean');
      await form.getByPlaceholder('如：亲切、专业、克制').fill('亲切');
      // Spaces around a title line are no change.
      await form.getByPlaceholder('每行一个备选标题').fill('  ');
      await form.getByText('有未保存的修改').waitFor();
      await page.locator('.rail').getByText('书架', { exact: true }).click();
      const ask = page.locator('.ant-modal-confirm').filter({ hasText: '商品基本信息有未保存的修改，离开后会丢失。' });
      await ask.waitFor();
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '继续编辑' }).click();
      await ask.waitFor({ state: 'hidden' });
      expectTrue(new URL(page.url()).hash === '#/products', `still on the page: ${page.url()}`);
      await save.click();
      await toast('商品信息已保存').waitFor();
      await expectSoon(async () => (await detailOf('保温杯'))?.product.tone, '亲切', 'stored tone');
      expectEqual((await detailOf('保温杯')).product.brand, '暖暖', 'brand kept');
      await form.getByText('有未保存的修改').waitFor({ state: 'hidden' });

      // An unsaved edit, and leaving after all.
      await form.getByPlaceholder('如：亲切、专业、克制').fill('克制');
      await page.locator('.rail').getByText('书架', { exact: true }).click();
      await ask.waitFor();
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '放弃并离开' }).click();
      await page.getByText('我的作品').waitFor();
      await openProducts();
      expectEqual(await form.getByPlaceholder('如：亲切、专业、克制').inputValue(), '亲切', 'the dropped edit is gone');
    });

    await step('products: the CSV example imports after a preview that shows the refused lines', async () => {
      await productsPage.locator('.pd-header').getByRole('button', { name: '导入 CSV' }).click();
      const dialog = page.getByRole('dialog', { name: '导入商品（CSV）' });
      await dialog.getByText('粘贴文本').click();
      const csv = [
        '商品名称,品牌,品类,风险等级,卖点',
        '控油洗面奶,某品牌,护肤,严格,温和清洁；轻盈质地；温和清洁',
        ',,,,泡沫细腻',
        '控油洗面奶,,,,温和清洁',
        '折叠桌,露营家,家居,超级,承重 50 斤',
      ].join('\n');
      const box = dialog.getByPlaceholder(/商品名称,品牌,品类,卖点/);
      await box.fill(csv);
      await dialog.getByRole('button', { name: '解析预览' }).click();
      const preview = dialog.getByTestId('import-preview');
      await preview.getByText('数据 4 行，识别出 2 个商品、4 条卖点').waitFor();
      const warnings = await preview.getByTestId('import-warnings').locator('li').allTextContents();
      expectEqual(
        warnings,
        [
          '第 2 行：卖点「温和清洁」已跳过：与前面的卖点重复',
          '第 4 行：卖点「温和清洁」与前面重复，已跳过',
          '第 5 行：风险等级「超级」无法识别，已按「普通」处理（可用：普通 / 严格）',
        ],
        'refused lines',
      );
      await shot('products-1-import-preview.png');

      // An edit voids the preview until it is run again.
      await box.fill(`${csv}\n`);
      await dialog.getByText('文本已修改，之前的预览已作废，请重新点击「解析预览」').waitFor();
      expectTrue(await dialog.getByRole('button', { name: '确认导入' }).isDisabled(), 'import is off without a preview');
      await dialog.getByRole('button', { name: '解析预览' }).click();
      await dialog.getByRole('button', { name: '确认导入 2 个商品 / 4 条卖点' }).click();
      await toast('已导入 2 个商品、4 条卖点').waitFor();
      await dialog.waitFor({ state: 'hidden' });
      await expectSoon(() => page.getByTestId('product-count').textContent(), '3 / 1000 个商品', 'count');
      await item('控油洗面奶').getByText('严格').waitFor();
      const soap = await detailOf('控油洗面奶');
      expectEqual(soap.points.map((p) => p.text), ['温和清洁', '轻盈质地', '泡沫细腻'], 'imported points');
      expectEqual(soap.product.risk_level, 'strict', 'imported risk level');
      // The page selects the first imported product.
      await expectSoon(() => page.locator('.pd-detail-name').textContent(), '控油洗面奶', 'selected');
    });

    await step('products: batch paste of 5 points refuses the duplicate with its reason', async () => {
      await openProducts();
      await item('保温杯').click();
      await expectSoon(() => page.locator('.pd-detail-name').textContent(), '保温杯', 'selected');
      await productsPage.getByRole('tab', { name: /卖点库/ }).click();
      await page.getByText('还没有卖点。', { exact: false }).waitFor();
      await page.getByTestId('points-tab').getByRole('button', { name: '批量粘贴' }).click();
      const dialog = page.getByRole('dialog', { name: '批量粘贴卖点' });
      await dialog.getByRole('textbox').fill('1. 保温 12 小时\n2、一键开盖\n- 316 不锈钢\n• 一键开盖\n① 可放车载杯架');
      await dialog.getByRole('button', { name: '添加' }).click();
      await dialog.getByText('新增 4 条，跳过 1 条').waitFor();
      expectEqual(
        (await dialog.getByTestId('batch-skipped').locator('li').allTextContents()).map((s) => s.replace(/\s+/g, ' ')),
        ['第 4 行 一键开盖 — 与前面的卖点重复'],
        'skipped lines',
      );
      await dialog.getByRole('button', { name: '完成' }).click();
      await expectSoon(() => page.getByTestId('point-row').count(), 4, 'rows');
      await productsPage.getByRole('tab', { name: '卖点库（4）' }).waitFor();
    });

    await step('products: dragging a point reorders the points, and a reload keeps the order', async () => {
      await openProducts();
      await item('保温杯').click();
      await productsPage.getByRole('tab', { name: /卖点库/ }).click();
      const rows = page.getByTestId('point-row');
      await rows.nth(2).dragTo(rows.nth(0));
      const want = ['316 不锈钢', '保温 12 小时', '一键开盖', '可放车载杯架'];
      await expectSoon(async () => (await detailOf('保温杯')).points.map((p) => p.text), want, 'stored order');
      await openProducts();
      await item('保温杯').click();
      await productsPage.getByRole('tab', { name: /卖点库/ }).click();
      await expectSoon(() => page.locator('.pd-point-text').allTextContents(), want, 'shown order');
      await shot('products-2-points.png');
    });

    await step('products: AI extraction from a pasted page adds its points after the confirmation', async () => {
      await call('create_provider', {
        input: { name: '假对话', endpoint: `http://127.0.0.1:${fake.port}/v1`, model: 'fake-model', api_key: 'sk-fake', kind: 'chat', enabled: true, is_default: true },
      });
      const source = '【暖暖保温杯】杯盖带硅胶密封圈，倒置不漏水。配有滤茶网，泡茶更方便。保温 12 小时。荣获国家级认证。';
      fake.state.plain = [
        JSON.stringify([
          { text: '倒置不漏水', kind: 'feature', evidence: '杯盖带硅胶密封圈，倒置不漏水' },
          { text: '配滤茶网', kind: 'benefit', evidence: '配有滤茶网' },
          { text: '保温 12 小时', kind: 'feature', evidence: '保温 12 小时' },
          { text: '国家级认证', kind: 'proof', evidence: '荣获国家级认证' },
          { text: '赠送杯刷', kind: 'benefit', evidence: '买就送杯刷' },
        ]),
      ];
      await openProducts();
      await item('保温杯').click();
      await productsPage.getByRole('tab', { name: /卖点库/ }).click();
      const open = page.getByTestId('points-tab').getByRole('button', { name: 'AI 提炼卖点' });
      await expectSoon(() => open.isEnabled(), true, 'AI button with a provider');
      await open.click();
      const dialog = page.getByRole('dialog', { name: 'AI 提炼卖点' });
      await dialog.getByPlaceholder(/粘贴商品详情页/).fill(source);
      await dialog.getByRole('button', { name: '提炼' }).click();
      await dialog.getByTestId('extract-summary').waitFor();
      const rows = dialog.getByTestId('draft-row');
      await expectSoon(() => rows.count(), 4, 'draft rows (the known point dropped)');
      await dialog.getByText('重复被丢 1 条（与已有卖点或本次其他草稿重复）').waitFor();
      // The made-up evidence is cleared and its draft starts unticked.
      const unverified = rows.filter({ hasText: '依据没有在你粘贴的原文里找到' });
      expectEqual(await unverified.locator('input[type="checkbox"]').isChecked(), false, 'unverified draft ticked');
      expectTrue((await unverified.textContent()).includes('赠送杯刷'), `unverified draft: ${await unverified.textContent()}`);
      // The advertising-law check rates 国家级 high: the draft says so and waits for the writer's tick.
      const risky = rows.filter({ hasText: '含高风险词「国家级」' });
      expectEqual(await risky.locator('input[type="checkbox"]').isChecked(), false, 'high-risk draft ticked');
      expectTrue((await risky.textContent()).includes('依据：荣获国家级认证'), `high-risk draft: ${await risky.textContent()}`);
      expectEqual(await rows.getByText(/^含高风险词/).count(), 1, 'drafts with high-risk words');
      expectEqual((await detailOf('保温杯')).points.length, 4, 'nothing written before the confirmation');
      await shot('products-3-extraction.png');
      await dialog.getByRole('button', { name: '写入勾选的 2 条' }).click();
      await toast('已写入 2 条卖点').waitFor();
      await dialog.getByRole('button', { name: '完成' }).click();
      await expectSoon(
        async () => (await detailOf('保温杯')).points.map((p) => p.text).slice(4),
        ['倒置不漏水', '配滤茶网'],
        'written points',
      );
      await expectSoon(() => page.getByTestId('point-row').count(), 6, 'rows');
    });

    await step('products: AI extraction against a silent service ends its request on 停止 and on closing the dialog; a failure says the extraction failed', async () => {
      await openProducts();
      await item('保温杯').click();
      await productsPage.getByRole('tab', { name: /卖点库/ }).click();
      const open = page.getByTestId('points-tab').getByRole('button', { name: 'AI 提炼卖点' });
      const dialog = page.getByRole('dialog', { name: 'AI 提炼卖点' });
      const startSilent = async () => {
        const held = fake.state.held;
        await dialog.getByRole('button', { name: '提炼' }).click();
        await expectSoon(() => fake.state.held, held + 1, 'requests held by the silent service');
      };
      fake.state.silent = true;
      try {
        await open.click();
        await dialog.getByPlaceholder(/粘贴商品详情页/).fill('保温 12 小时，倒置不漏水。');
        await startSilent();
        const closed = fake.state.closedByClient;
        await dialog.getByRole('button', { name: '停止' }).click();
        await expectSoon(() => fake.state.closedByClient, closed + 1, 'connections closed by 停止');
        await dialog.getByRole('button', { name: '提炼' }).waitFor();
        expectEqual(await dialog.getByPlaceholder(/粘贴商品详情页/).inputValue(), '保温 12 小时，倒置不漏水。', 'the pasted text after 停止');
        await startSilent();
        await dialog.getByRole('button', { name: '取消' }).click();
        await toast('已关闭并取消提炼，不会再发新的请求。已发出的请求仍会计入用量（估算），返回的结果会被丢弃').waitFor();
        await expectSoon(() => fake.state.closedByClient, closed + 2, 'connections closed by closing the dialog');
      } finally {
        fake.state.silent = false;
      }
      await open.click();
      await dialog.getByPlaceholder(/粘贴商品详情页/).fill('保温 12 小时。');
      fake.state.refuse = 401;
      await dialog.getByRole('button', { name: '提炼' }).click();
      await dialog.locator('.ant-alert-error').getByText(/^提炼失败：/).waitFor();
      await dialog.getByRole('button', { name: '取消' }).click();
      await dialog.waitFor({ state: 'detached' });
    });

    await step('products: the page at 900×600 and 1540×880', async () => {
      await openProducts();
      await item('保温杯').click();
      await form.waitFor();
      await shot('products-4-card-1540.png');
      await page.setViewportSize({ width: 900, height: 600 });
      await page.waitForTimeout(200);
      await shot('products-5-card-900.png');
      await productsPage.getByRole('tab', { name: /卖点库/ }).click();
      await page.getByTestId('point-row').first().waitFor();
      await shot('products-6-points-900.png');
      await page.setViewportSize({ width: 1540, height: 880 });
    });

    await step('products: "对该商品做合规体检" opens the drawer on the product\'s card and points, and another product closes it', async () => {
      const cup = (await detailOf('保温杯')).product.id;
      await call('update_product', { id: cup, input: { name: '保温杯', title_candidates: ['全网最好的保温杯'] } });
      const risky = (await detailOf('保温杯')).points[5];
      await call('update_product_point', { id: risky.id, input: { text: '国家级滤茶网', evidence: risky.evidence ?? '', kind: risky.kind, enabled: true } });
      await openProducts();
      await item('保温杯').click();
      await expectSoon(() => page.locator('.pd-detail-name').textContent(), '保温杯', 'selected');
      await productsPage.getByRole('button', { name: '对该商品做合规体检' }).click();
      const drawer = page.locator('.cp-drawer');
      await drawer.locator('.ant-drawer-title').getByText('合规体检 · 保温杯').waitFor();
      const hit = drawer.locator('.cp-card').filter({ has: page.locator('.cp-card-head b', { hasText: /^最好$/ }) });
      await hit.waitFor();
      expectTrue((await hit.textContent()).includes('标题候选'), `place of the hit: ${await hit.textContent()}`);
      // The product's own check has no work scope and no fact tab.
      expectEqual(await drawer.getByText('事实核对', { exact: true }).count(), 0, 'fact tab in the product drawer');
      await page.waitForTimeout(400); // the drawer's slide-in
      await shotWideAndNarrow('products-4a-compliance-1540.png', 'products-4b-compliance-900.png');

      // 定位 shows the selling point on its tab and the card field on the card, beside the drawer,
      // with the page's CPU throttled so that the tab renders slowly. Each mark is recorded as it
      // comes and goes, so that no check here hangs on the outline's own timer.
      const pointHit = drawer.locator('.cp-card').filter({ has: page.locator('.cp-card-head b', { hasText: /^国家级$/ }) });
      const row = page.locator(`[data-point-id="${risky.id}"]`);
      const tab = (name) => productsPage.getByRole('tab', { name });
      await page.evaluate(() => {
        window.__marks = [];
        new MutationObserver((records) => {
          for (const r of records) {
            const el = r.target;
            const on = el.classList.contains('pd-located');
            if (on === (r.oldValue ?? '').split(' ').includes('pd-located')) continue;
            const b = el.getBoundingClientRect();
            const place = el.dataset.pointId ? `point ${el.dataset.pointId}` : el.querySelector('#title_text') ? 'titles' : el.className;
            window.__marks.push({ place, on, t: performance.now(), top: b.top, bottom: b.bottom, right: b.right });
          }
        }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['class'], attributeOldValue: true });
      });
      const marks = () => page.evaluate(() => window.__marks);
      const marksOf = async (place, on) => (await marks()).filter((m) => m.place === place && m.on === on);
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: Math.max(6, CPU_RATE) });
      try {
        for (const [width, height] of [
          [1540, 880],
          [900, 600],
        ]) {
          await page.setViewportSize({ width, height });
          await tab('基本信息').click();
          const seen = (await marksOf(`point ${risky.id}`, true)).length;
          await pointHit.getByRole('button', { name: '定位' }).click();
          await expectSoon(async () => (await marksOf(`point ${risky.id}`, true)).length > seen, true, `the point row marked at ${width}`);
          expectEqual(await tab(/卖点库/).getAttribute('aria-selected'), 'true', 'points tab selected');
          const m = (await marksOf(`point ${risky.id}`, true)).at(-1);
          expectTrue(m.top >= 0 && m.bottom <= height, `the row in sight when marked at ${width}: ${JSON.stringify(m)}`);
          // The whole row stands clear of the drawer, at 900 too (the list folds away while it is open).
          const d = await drawer.evaluate((el) => el.getBoundingClientRect().left);
          const r = await row.boundingBox();
          expectTrue(r.y >= 0 && r.y + r.height <= height && r.x + r.width <= d + 1, `row ${JSON.stringify(r)} beside the drawer at x ${d}`);
          const hidden = await productsPage.locator('header button').evaluateAll((buttons) =>
            buttons
              .filter((b) => {
                const r = b.getBoundingClientRect();
                return !b.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
              })
              .map((b) => b.textContent),
          );
          expectEqual(hidden, [], `header actions under the drawer at ${width}`);
          await shot(`products-4c-locate-point-${width}.png`);
        }
        // A second 定位 of the same row while its outline shows: the first one's timer leaves it on.
        await page.setViewportSize({ width: 1540, height: 880 });
        await tab('基本信息').click();
        const before = (await marksOf(`point ${risky.id}`, true)).length;
        await pointHit.getByRole('button', { name: '定位' }).click();
        await expectSoon(async () => (await marksOf(`point ${risky.id}`, true)).length, before + 1, 'the first of two marks');
        // Well inside the first outline's time, so that its end would cut the second one short.
        await page.waitForFunction((t) => performance.now() - t > 600, (await marksOf(`point ${risky.id}`, true)).at(-1).t);
        const again = await page.evaluate(() => performance.now());
        await pointHit.getByRole('button', { name: '定位' }).click();
        const lastOff = async () => {
          const all = (await marks()).filter((x) => x.place === `point ${risky.id}` && x.t > again);
          return all.length > 0 && !all.at(-1).on ? all.at(-1).t : null;
        };
        await expectSoon(async () => (await lastOff()) !== null, true, 'the second outline ends');
        const lasted = (await lastOff()) - again;
        expectTrue(lasted >= 1300, `the outline after the second 定位 lasted ${Math.round(lasted)} ms`);
      } finally {
        await cdp.send('Emulation.setCPUThrottlingRate', { rate: CPU_RATE });
        await cdp.detach();
      }
      await hit.getByRole('button', { name: '定位' }).click();
      await expectSoon(async () => (await marksOf('titles', true)).length > 0, true, 'the title field marked');
      expectEqual(await tab('基本信息').getAttribute('aria-selected'), 'true', 'card tab selected');
      await item('折叠桌').click();
      await drawer.waitFor({ state: 'hidden' });
      await call('update_product', { id: cup, input: { name: '保温杯', title_candidates: [] } });
    });

    await step('products: deleting a product names its bound work and the list shows it gone after a reload', async () => {
      const cup = (await detailOf('保温杯')).product.id;
      const work = await call('create_project', { input: { title: '保温杯口播', summary: '', genre: '家居', status: '草稿', content_type: 'product' } });
      await call('set_project_product', { projectId: work, productId: cup });
      await openProducts();
      await item('折叠桌').click();
      await expectSoon(() => page.locator('.pd-detail-name').textContent(), '折叠桌', 'selected');
      await productsPage.getByRole('button', { name: '删除商品' }).click();
      const ask = page.locator('.ant-modal-confirm').filter({ hasText: '删除商品「折叠桌」？' });
      await ask.getByText('没有作品绑定它。').waitFor();
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '取消' }).click();
      await item('保温杯').click();
      await expectSoon(() => page.locator('.pd-detail-name').textContent(), '保温杯', 'selected');
      await productsPage.getByRole('button', { name: '删除商品' }).click();
      const ask2 = page.locator('.ant-modal-confirm').filter({ hasText: '删除商品「保温杯」？' });
      await ask2.getByText('商品和它的 6 条卖点会一并删除，界面上不能恢复。').waitFor();
      await ask2.getByText('有 1 部作品绑定了它：《保温杯口播》。', { exact: false }).waitFor();
      await dialogSettled(page, ask2);
      await ask2.getByRole('button', { name: '删除', exact: true }).click();
      await toast('商品已删除').waitFor();
      await openProducts();
      const names = await productsPage.locator('.pd-item-name > span:first-child').allTextContents();
      expectEqual([...names].sort(), ['折叠桌', '控油洗面奶'].sort(), 'listed products');
      expectEqual(await item('保温杯').count(), 0, 'deleted product listed');
      expectEqual(await page.getByTestId('product-count').textContent(), '2 / 1000 个商品', 'count');
    });

    await step('products: a new product work binds a product made in the picker, and the chip rebinds and unbinds it', async () => {
      const dialog = await newProductWork();
      await dialog.getByText('关联商品（可选）').waitFor();
      // The novel's 玄幻 is no category: a product work starts with 不限.
      const genre = dialog.locator('.ant-form-item').filter({ hasText: '品类倾向' }).locator('.ant-select-content');
      await expectSoon(() => genre.textContent(), '不限', 'genre of a product work');
      await shotWideAndNarrow('products-6a-new-work-1540.png', 'products-6b-new-work-900.png');
      await dialog.getByRole('button', { name: '新建商品' }).click();
      const create = page.getByRole('dialog', { name: '新建商品' });
      await dialogSettled(page, create);
      await create.getByPlaceholder('例如：控油洗面奶').fill('露营灯');
      await create.getByRole('button', { name: '创建' }).click();
      await toast('商品已创建').waitFor();
      await create.waitFor({ state: 'hidden' });
      await dialog.getByTitle('露营灯').waitFor();
      await dialog.getByPlaceholder('给你的作品起个名字').fill('露营灯开箱');
      await dialog.getByRole('button', { name: '创建并开始写作' }).click();
      await page.waitForURL((u) => u.hash === '#/workspace');
      const work = (await call('list_projects')).find((p) => p.title === '露营灯开箱');
      const lamp = (await call('list_products')).find((p) => p.name === '露营灯');
      expectEqual(work.product_id, lamp.id, 'bound at creation');
      expectEqual(work.genre, '不限', 'stored genre');

      const chip = page.getByTestId('product-chip');
      await expectSoon(() => chip.textContent(), '商品：露营灯', 'chip');
      await chip.click();
      const bind = page.getByRole('dialog', { name: '更换 / 解绑商品' });
      await bind.getByText('当前绑定：').waitFor();
      expectTrue(await bind.getByRole('button', { name: '更换' }).isDisabled(), 'change is off for the same product');
      await pickSelectOption(page, bind.getByRole('combobox'), '控油洗面奶 · 某品牌');
      await bind.getByText('更换为另一个商品后，本作品分镜上关联的旧商品卖点会被清除关联（分镜文字不变）。').waitFor();
      await bind.getByRole('button', { name: '更换' }).click();
      await toast('已绑定商品').waitFor();
      await expectSoon(() => chip.textContent(), '商品：控油洗面奶', 'chip after the change');
      const soap = (await call('list_products')).find((p) => p.name === '控油洗面奶');
      expectEqual((await call('get_project', { id: work.id })).product_id, soap.id, 'stored binding');
      await shot('products-7-binding.png');

      // A product deleted elsewhere shows as deleted; unbinding clears it.
      await call('delete_product', { id: soap.id });
      await page.reload();
      await expectSoon(() => chip.textContent(), '绑定的商品已删除，请重新绑定', 'chip of a deleted product');
      await chip.click();
      const again = page.getByRole('dialog', { name: '更换 / 解绑商品' });
      await again.getByText('该作品绑定的商品已删除，请重新绑定。', { exact: false }).waitFor();
      await again.getByRole('button', { name: '解绑' }).click();
      await toast('已解绑商品').waitFor();
      await expectSoon(() => chip.textContent(), '绑定商品', 'chip after unbinding');
      expectEqual((await call('get_project', { id: work.id })).product_id ?? null, null, 'stored binding after unbinding');
    });

    await step('products: a product work binds its product in the script dialog, generates the carousel script, and a changed point stops the generation', async () => {
      const cup = await call('create_product', { input: { name: '旅行杯', brand: '远山' } });
      for (const text of ['单手开盖', '保温十二小时', '杯身轻巧']) await call('add_product_point', { productId: cup, input: { text } });
      const work = await call('create_project', { input: { title: '旅行杯口播', summary: '', genre: '家居', status: '草稿', content_type: 'product' } });
      const chapter = await call('create_chapter', { input: { project_id: work, title: '第1集', content: '出门带上这只杯子。' } });
      await openFromBookshelf(page, base, work);
      await page.locator('.ant-segmented-item', { hasText: '分镜' }).click();
      await page.locator('.ant-segmented-item', { hasText: '列表' }).click();
      await page.getByTestId('storyboard-list').waitFor();

      await page.getByTestId('sb-script').click();
      const dialog = page.getByRole('dialog', { name: '从商品生成脚本骨架' });
      await dialog.getByText('这部作品还没有绑定商品').waitFor();
      await dialog.getByTestId('product-chip').click();
      const bind = page.getByRole('dialog', { name: '绑定商品' });
      await dialogSettled(page, bind);
      await pickSelectOption(page, bind.getByRole('combobox'), '旅行杯 · 远山');
      await bind.getByRole('button', { name: '绑定' }).click();
      await toast('已绑定商品').waitFor();
      // The dialog goes on with the product it was waiting for.
      await dialog.getByText('启用卖点 3 条').waitFor();
      await dialog.getByTestId('script-template-carousel').click();
      await expectSoon(() => dialog.getByTestId('script-total').textContent(), '将生成 7 镜（卖点 3 + 固定 4）', 'total');
      await dialog.getByTestId('script-preview').click();
      const result = dialog.getByTestId('script-preview-result');
      await result.getByText('这是规则生成的骨架，口播偏书面，请改成你的口语。下表是将要生成的 7 个镜头，生成后都能直接编辑。').waitFor();
      await shotWideAndNarrow('products-8-script-1540.png', 'products-9-script-900.png');
      await dialog.getByTestId('script-generate').click();
      await toast('已追加 7 个骨架分镜到本章末尾。这是规则生成的骨架，口播偏书面，请改成你的口语。').waitFor();
      await dialog.waitFor({ state: 'hidden' });
      await expectSoon(async () => (await call('list_storyboard_shots', { chapterId: chapter })).length, 7, 'shots written');
      await expectSoon(() => page.locator('.sb-count').textContent(), '共 7 镜', 'shot count');

      // A point changed after the preview: the script is stale, nothing is written.
      await page.getByTestId('sb-script').click();
      await dialog.getByTestId('script-template-carousel').click();
      await dialog.getByTestId('script-preview').click();
      await result.getByText('本章现有 7 个分镜').waitFor();
      const points = (await call('get_product', { id: cup })).points;
      await call('update_product_point', { id: points[1].id, input: { text: '保温二十四小时' } });
      await dialog.getByTestId('script-generate').click();
      await dialog.getByTestId('script-error').getByText('商品数据已变化（卖点被改动、停用或换了商品），请重新预览后再生成。本章没有被改动。').waitFor();
      expectEqual(await result.count(), 0, 'the stale preview is gone');
      expectEqual((await call('list_storyboard_shots', { chapterId: chapter })).length, 7, 'shots after the refusal');
      await shot('products-10-script-stale.png');
      await dialog.getByRole('button', { name: '取消' }).click();
      await dialog.waitFor({ state: 'hidden' });
    });

    await step('products: two materials imported in the drawer fill the shots, and the reshoot list is exported', async () => {
      const dir = mkdtempSync(join(tmpdir(), 'scrivane-e2e-materials-'));
      mkdirSync(join(dir, 'out'), { recursive: true });
      const files = [join(dir, '旅行杯 外观 整体.mp4'), join(dir, '旅行杯 单手开盖.mov')];
      // The smallest clip the door takes: one ftyp box of the file's length.
      const clip = Buffer.concat([Buffer.from([0, 0, 0, 16]), Buffer.from('ftypisom'), Buffer.alloc(4)]);
      for (const f of files) writeFileSync(f, clip);
      const fake = join(dir, 'fake.png');
      writeFileSync(fake, 'not a png');
      const empty = join(dir, 'empty.png');
      writeFileSync(empty, '');

      await page.getByTestId('sb-materials').click();
      const drawer = page.getByTestId('material-library');
      await drawer.getByText('素材库为空，先点右上角「导入素材」').waitFor();
      expectEqual(await page.locator('.pd-material-drawer .ant-drawer-title').textContent(), '带货素材库', 'drawer title in a product work');
      await drawer.getByText('本作品绑定了商品「旅行杯」：一键铺满只会用该商品名下的素材和通用素材。').waitFor();
      // Nothing imported is no success, and some of three a warning.
      await choose([empty]);
      await page.getByTestId('material-import').click();
      await page.locator('.ant-message-error').getByText('已导入 0/1 个素材（归属：当前商品）', { exact: true }).waitFor();
      await choose([...files, fake]);
      await page.getByTestId('material-import').click();
      await page.locator('.ant-message-warning').getByText('已导入 2/3 个素材（归属：当前商品）', { exact: true }).waitFor();
      // The shot's own picture check refuses the text file named .png here too, by name.
      await page
        .locator('.ant-message-notice')
        .getByText('有素材导入失败：「fake.png」图片文件过小（9 字节，至少 1024 字节），疑似损坏', { exact: true })
        .waitFor();
      expectEqual((await call('material_list', {})).filter((m) => m.title === 'fake').length, 0, 'the fake picture listed');
      await expectSoon(() => drawer.locator('.ant-table-row').count(), 2, 'listed materials');
      await drawer.getByText('当前商品').first().waitFor();

      // The edit dialog: tags, keywords and the opener switch.
      await drawer.locator('.ant-table-row').filter({ hasText: '单手开盖' }).getByRole('button', { name: '编辑标签/关键词' }).click();
      const edit = page.getByRole('dialog', { name: '编辑素材' });
      await dialogSettled(page, edit);
      await edit.getByPlaceholder('如：空镜, 城市, 现代').fill('开盖，特写, ');
      await edit.getByRole('switch').click();
      await edit.getByRole('button', { name: '保存' }).click();
      await edit.waitFor({ state: 'hidden' });
      await drawer.getByText('开头', { exact: true }).waitFor();
      const cup = (await call('list_products')).find((p) => p.name === '旅行杯').id;
      const listed = await call('material_list', { search: '开盖', scope: { kind: 'product', product_id: cup } });
      expectEqual(listed.map((m) => [m.tags, m.prefer_opening]), [[['开盖', '特写'], true]], 'edited material');
      await shotWideAndNarrow('products-11-materials-1540.png', 'products-12-materials-900.png');
      await page.locator('.ant-drawer-close').click();
      await drawer.waitFor({ state: 'hidden' });

      await page.getByTestId('sb-fill').click();
      const done = page.locator('.ant-modal-confirm').filter({ hasText: '一键铺满完成' });
      const box = done.getByTestId('material-fill-result');
      await box.getByText(/^本次铺上 \d+ 镜 · 已有画面跳过 0 镜$/).waitFor();
      const head = await box.locator('div').first().textContent();
      const filled = Number(/本次铺上 (\d+) 镜/.exec(head)[1]);
      expectTrue(filled >= 2, `filled shots: ${head}`);
      await dialogSettled(page, done);
      await shotWideAndNarrow('products-13-fill-1540.png', 'products-14-fill-900.png');
      await choose(join(dir, 'out'));
      await box.getByTestId('reshoot-export').click();
      await box.getByText(/^已导出到：/).waitFor();
      const made = readdirSync(join(dir, 'out')).filter((n) => n.startsWith('旅行杯口播_补拍清单_'));
      expectEqual(made.length, 1, 'reshoot folder');
      expectTrue(existsSync(join(dir, 'out', made[0], '补拍清单.md')) && existsSync(join(dir, 'out', made[0], '补拍清单.csv')), 'reshoot files');
      await dialogSettled(page, done);
      await done.getByRole('button', { name: '知道了' }).click();
      rmSync(dir, { recursive: true, force: true });
    });

    await step('products: a table product named like one in the library is marked in the preview and added beside it, as the toast says', async () => {
      await openProducts();
      await productsPage.locator('.pd-header').getByRole('button', { name: '导入 CSV' }).click();
      const dialog = page.getByRole('dialog', { name: '导入商品（CSV）' });
      await dialog.getByText('粘贴文本').click();
      await dialog.getByPlaceholder(/商品名称,品牌,品类,卖点/).fill('商品名称,品牌,卖点\n旅行杯,远山,杯盖防漏\n野餐垫,远山,防潮加厚');
      await dialog.getByRole('button', { name: '解析预览' }).click();
      const preview = dialog.getByTestId('import-preview');
      await preview.getByText('数据 2 行，识别出 2 个商品、2 条卖点').waitFor();
      await preview
        .getByTestId('import-same-name')
        .getByText(
          '有 1 个商品与商品库里已有的商品同名：「旅行杯」。导入会把它们另建为新商品，不合并也不覆盖已有商品，导入后库里会有同名的两个商品；不想重复的话，请在原表里删去这些行或改名后重新预览。',
        )
        .waitFor();
      const rows = preview.locator('.ant-table-row');
      expectEqual(await rows.filter({ hasText: '同名已存在' }).count(), 1, 'marked rows');
      await rows.filter({ hasText: '旅行杯' }).getByText('同名已存在').waitFor();
      await shotWideAndNarrow('products-15-import-same-name-1540.png', 'products-16-import-same-name-900.png');
      const before = (await call('list_products')).filter((p) => p.name === '旅行杯').length;
      await dialog.getByRole('button', { name: '确认导入 2 个商品 / 2 条卖点' }).click();
      await toast('已导入 2 个商品、2 条卖点（其中 1 个与已有商品同名，已另建为新商品）').waitFor();
      expectEqual((await call('list_products')).filter((p) => p.name === '旅行杯').length, before + 1, 'a second 旅行杯');
    });

    await step('products: the new-work picker and the list tell the two products of one name apart, the price first', async () => {
      let twins = (await call('list_products')).filter((p) => p.name === '旅行杯').sort((a, b) => a.id - b.id);
      for (const [p, price] of twins.map((p, i) => [p, i === 0 ? '¥129' : '¥99'])) await call('update_product', { id: p.id, input: { name: p.name, price_text: price } });
      twins = (await call('list_products')).filter((p) => p.name === '旅行杯').sort((a, b) => a.id - b.id);
      const added = twins[0].created_at !== twins[1].created_at;
      const told = twins.map((p, i) => [p.price_text, `${i === 0 ? 3 : 1} 条卖点`, ...(added ? [`添加于 ${p.created_at}`] : [])].join(' · '));

      // The library's list: each row says what tells it apart before the brand.
      await openProducts();
      for (const [i, p] of twins.entries())
        await expectSoon(() => productsPage.locator(`[data-product-id="${p.id}"] .pd-item-sub`).textContent(), `${told[i]} · 远山`, `the list row of twin ${i + 1}`);
      await shotWideAndNarrow('products-16a-list-twins-1540.png', 'products-16b-list-twins-900.png');

      const dialog = await newProductWork();
      const picker = dialog.locator('.ant-form-item').filter({ hasText: '关联商品（可选）' }).getByRole('combobox');
      const list = await openSelectList(page, picker);
      const options = list.locator('.ant-select-item-option').filter({ hasText: /^旅行杯 · 远山/ });
      const want = told.map((t) => `旅行杯 · 远山（${t}）`);
      await expectSoon(async () => (await options.allTextContents()).sort(), [...want].sort(), 'the twins in the picker').catch(async (e) => {
        throw new Error(`${e.message}; the list showed ${JSON.stringify(await list.allTextContents())}`);
      });
      // Shown once it has slid in, not half faded.
      await dialogSettled(page, list);
      await shotWideAndNarrow('products-17-picker-twins-1540.png', 'products-18-picker-twins-900.png');
      await page.keyboard.press('Escape');
      await dialog.getByRole('button', { name: '取消' }).click();
      // The chosen content type is an edit the dialog asks about.
      const ask = page.locator('.ant-modal-confirm').filter({ hasText: '放弃未保存的修改？' });
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '放弃并关闭' }).click();
      await dialog.waitFor({ state: 'hidden' });
    });
  } finally {
    fake.close();
  }
}
