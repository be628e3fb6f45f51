// Browser steps of the settings page, run by run.mjs against their own
// program. A tiny AI service on 127.0.0.1 stands in for the
// providers: every path, /models and /v1/models included, answers 404.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { startFakeChat } from './fakeChat.mjs';
import { withFakeUpdate, withFileDialogs } from './fileDialogs.mjs';
import { dialogSettled } from './harness.mjs';

function startFakeService() {
  const server = createServer((req, res) => {
    req.resume();
    res.writeHead(404, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ error: { message: `no route ${req.url}` } }));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/**
 * @param {object} t what the harness shares: page, base, call, step, expectEqual,
 *   expectTrue, dataHome and the folder for screenshots.
 */
export async function settingsSteps(t) {
  const { page, base, call, step, expectEqual, expectSoon, expectTrue, dataHome, screenshotDir } = t;
  const service = await startFakeService();
  const fakeUrl = `http://127.0.0.1:${service.address().port}`;

  const db = join(dataHome, 'com.scrivane.app', 'app.db');
  const sql = (q) => execFileSync('sqlite3', ['-readonly', db, q], { encoding: 'utf8' }).trim();

  // Steps that need a back-end command that is not there yet are skipped, and say so.
  const missing = new Set();
  for (const cmd of ['fetch_provider_models', 'get_usage_price', 'set_usage_price', 'get_usage_summary', 'export_provider_config', 'preview_provider_share', 'import_provider_share']) {
    try {
      await call(cmd, {});
    } catch (e) {
      if (String(e.message).includes(`Command ${cmd} not found`)) missing.add(cmd);
    }
  }
  const needs = (name, cmds, fn) => {
    const absent = cmds.filter((c) => missing.has(c));
    if (absent.length) {
      console.log(`skip ${name} (the back end has no ${absent.join(', ')} yet)`);
      return Promise.resolve();
    }
    return step(name, fn);
  };

  const card = (id) => page.locator(`[data-provider-id="${id}"]`);
  // A failed step leaves the page on the bookshelf; the next one comes back.
  const openCard = async (id) => {
    if (new URL(page.url()).hash !== '#/settings') await toSettings();
    const body = card(id).locator('.provider-card-body');
    if (!(await body.isVisible())) await card(id).locator('.provider-card-head').click();
    await body.waitFor();
    return card(id);
  };
  const toSettings = async () => {
    await page.goto(`${base}/#/settings`);
    await page.reload();
    await page.locator('.settings-header').getByText('设置 · AI 供应商').waitFor();
  };

  let a = 0;
  let b = 0;
  let c = 0;
  try {
    await step('settings: the providers of each kind, and the program\'s own version', async () => {
      // The first chat provider becomes the active one by itself; the second asks to be enabled
      // too, so two are on until the page switches one of them on.
      a = await call('create_provider', { input: { name: 'DeepSeek', endpoint: 'https://api.deepseek.com/v1', model: 'deepseek-flash', api_key: 'sk-e2e-A', kind: 'chat' } });
      b = await call('create_provider', { input: { name: '备用', endpoint: 'https://relay.example/v1', model: 'm-b', kind: 'chat', enabled: true } });
      c = await call('create_provider', { input: { name: '本地 Ollama', endpoint: 'http://localhost:11434/v1', model: 'qwen3:8b', kind: 'chat', enabled: false } });
      expectEqual(sql("SELECT COUNT(*) FROM api_provider WHERE kind = 'chat' AND enabled = 1"), '2', 'enabled before');
      await toSettings();
      for (const id of [a, b, c]) await card(id).waitFor();
      await page.locator('[data-kind="image"]').getByText('暂无生图供应商').waitFor();
      await page.locator('[data-kind="tts"]').getByText('暂无配音供应商').waitFor();
      await card(a).getByText('已配置').waitFor();
      const info = await call('get_system_info');
      expectEqual(await page.getByTestId('app-version').textContent(), `当前版本 ${info.appVersion}`, 'version');
    });

    await step('settings: the page screenshot', async () => {
      mkdirSync(screenshotDir, { recursive: true });
      await page.mouse.move(0, 0);
      const path = join(screenshotDir, 'settings.png');
      await page.screenshot({ path });
      console.log(`     screenshot: ${path}`);
    });

    await step('settings: switching a chat provider on leaves exactly one enabled', async () => {
      await card(c).getByRole('switch').click();
      await page.waitForFunction((id) => document.querySelector(`[data-provider-id="${id}"]`)?.classList.contains('enabled'), c);
      expectEqual(sql("SELECT id FROM api_provider WHERE kind = 'chat' AND enabled = 1"), String(c), 'enabled chat providers');
      expectEqual(await page.locator('.provider-card.enabled').count(), 1, 'cards marked as in use');
    });

    await step('settings: saving with an empty key box keeps the stored key; a revealed key goes with its panel', async () => {
      const el = await openCard(a);
      await el.getByLabel('模型').fill('deepseek-pro');
      await el.getByRole('button', { name: '保存', exact: true }).click();
      await page.getByText('已保存', { exact: true }).waitFor();
      expectEqual(await call('reveal_provider_key', { id: a }), 'sk-e2e-A', 'stored key');
      expectEqual((await call('get_provider', { id: a })).model, 'deepseek-pro', 'stored model');

      const key = el.getByLabel('API Key');
      expectEqual(await key.inputValue(), '', 'key box before reveal');
      await el.getByText('查看已存密钥').click();
      await page.waitForFunction((id) => {
        const box = document.querySelector(`[data-provider-id="${id}"] input[aria-label="API Key"]`);
        return box && box.value === 'sk-e2e-A' && box.type === 'text';
      }, a);
      await el.locator('.provider-card-head').click(); // fold: the revealed key is dropped
      await openCard(a);
      expectEqual(await el.getByLabel('API Key').inputValue(), '', 'key box after folding');
    });

    await needs('settings: a 404 model list offers the versioned address; 改用 replaces only the endpoint', ['fetch_provider_models'], async () => {
      const el = await openCard(b);
      await el.getByLabel('API 端点').fill(fakeUrl);
      await el.getByLabel('模型').fill('keep-model');
      await el.getByLabel('API Key').fill('sk-typed');
      await el.getByRole('button', { name: '获取' }).click();
      const confirm = page.locator('.ant-modal-confirm').filter({ hasText: '端点不存在' });
      await confirm.getByText(`请求地址返回 404，看起来缺少版本段。改用 ${fakeUrl}/v1？`).waitFor();
      await dialogSettled(page, confirm);
      await confirm.getByRole('button', { name: '改用' }).click();
      await confirm.waitFor({ state: 'hidden' });
      expectEqual(await el.getByLabel('API 端点').inputValue(), `${fakeUrl}/v1`, 'endpoint box');
      expectEqual(await el.getByLabel('模型').inputValue(), 'keep-model', 'model box');
      expectEqual(await el.getByLabel('API Key').inputValue(), 'sk-typed', 'key box');
      const stored = await call('get_provider', { id: b });
      expectEqual([stored.endpoint, stored.model], ['https://relay.example/v1', 'm-b'], 'nothing stored');
    });

    await needs('settings: a unit price is stored in its canonical form, and cleared', ['get_usage_price', 'set_usage_price'], async () => {
      const el = await openCard(a);
      const box = el.getByLabel('用量单价');
      await page.waitForFunction((id) => !document.querySelector(`[data-provider-id="${id}"] input[aria-label="用量单价"]`)?.disabled, a);
      await box.fill('0.0020');
      await el.getByRole('button', { name: '保存单价' }).click();
      await page.getByText('单价已保存：0.002 元 / 千估算 token（只影响之后的记账）').waitFor();
      expectEqual(await box.inputValue(), '0.002', 'price shown back');
      expectEqual(await call('get_usage_price', { providerId: a }), '0.002', 'stored price');
      await box.fill('');
      await el.getByRole('button', { name: '清除单价' }).click();
      await page.getByText('已清除单价：之后这个供应商只计数、不计费').waitFor();
      expectEqual(await call('get_usage_price', { providerId: a }), null, 'price after clearing');
    });

    await step('settings: the add dialog starts from the DeepSeek preset and adds a provider', async () => {
      if (new URL(page.url()).hash !== '#/settings') await toSettings();
      await page.locator('[data-kind="chat"]').getByRole('button', { name: '添加聊天' }).click();
      const dialog = page.getByRole('dialog', { name: '添加聊天供应商' });
      await dialog.waitFor();
      expectEqual(await dialog.getByLabel('名称').inputValue(), 'DeepSeek', 'name');
      expectEqual(await dialog.getByLabel('API 端点（base url）').inputValue(), 'https://api.deepseek.com/v1', 'endpoint');
      await dialog.getByLabel('名称').fill('DeepSeek 二号');
      await dialog.getByRole('button', { name: '添加' }).click();
      await page.getByText('供应商已添加').waitFor();
      await dialog.waitFor({ state: 'hidden' });
      const made = (await call('list_providers')).find((p) => p.name === 'DeepSeek 二号');
      expectTrue(made && made.kind === 'chat' && made.endpoint === 'https://api.deepseek.com/v1' && !made.has_key, `created ${JSON.stringify(made)}`);
      expectEqual(made.extra, '{}', 'extra of an OpenAI-compatible chat provider');
      await card(made.id).waitFor();
    });

    await needs('settings: a pasted share string is previewed and imported as a new provider', ['export_provider_config', 'preview_provider_share', 'import_provider_share'], async () => {
      if (new URL(page.url()).hash !== '#/settings') await toSettings();
      const exported = await call('export_provider_config', { id: b, passphrase: null });
      const share = typeof exported === 'string' ? exported : exported.share;
      const before = (await call('list_providers')).length;
      // Earlier messages may cover the button at the top; the keyboard reaches it anyway.
      await page.locator('[data-kind="chat"]').getByRole('button', { name: '导入' }).focus();
      await page.keyboard.press('Enter');
      const dialog = page.getByRole('dialog', { name: '导入供应商配置' });
      await dialog.getByLabel('分享串').fill(share);
      await dialog.getByText('已识别 · 聊天，可调整后导入').waitFor();
      await dialog.getByText('Scrivane 串').waitFor();
      expectEqual(await dialog.getByLabel('名称').inputValue(), '备用', 'name from the share');
      // A chat share cannot be imported without a model.
      await dialog.getByLabel('模型').fill('');
      const importButton = dialog.getByRole('button', { name: '导入', exact: true });
      expectTrue(await importButton.isDisabled(), 'import without a model');
      await dialog.getByLabel('模型').fill('m-imported');
      await dialog.getByLabel('名称').fill('备用（导入）');
      await importButton.click();
      await page.getByText('已导入供应商「备用（导入）」').waitFor();
      await dialog.waitFor({ state: 'hidden' });
      const list = await call('list_providers');
      expectEqual(list.length, before + 1, 'providers after the import');
      const made = list.find((p) => p.name === '备用（导入）');
      expectTrue(made && made.model === 'm-imported' && made.endpoint === 'https://relay.example/v1' && !made.enabled, `imported ${JSON.stringify(made)}`);
    });

    await step('settings: a test that a silent service holds ends on 停止, and closing the add dialog ends its test', async () => {
      const stuck = await startFakeChat();
      stuck.state.silent = true;
      try {
        const endpoint = `http://127.0.0.1:${stuck.port}/v1`;
        const id = await call('create_provider', {
          input: { name: '卡住的服务', endpoint, model: 'fake-model', api_key: 'sk-fake', kind: 'chat', enabled: false, is_default: false },
        });
        await toSettings();
        const stuckCard = await openCard(id);
        await stuckCard.getByRole('button', { name: '测试连接' }).click();
        await expectSoon(() => stuck.state.held, 1, 'tests the silent service holds', 15_000);
        await stuckCard.getByRole('button', { name: '停止' }).click();
        // Well before the test's own 20 s limit.
        await expectSoon(() => stuck.state.closedByClient, 1, 'connections the program closed itself', 10_000);
        await page.locator('.ant-message').getByText('已停止连接测试').waitFor();
        await stuckCard.getByRole('button', { name: '停止' }).waitFor({ state: 'detached' });

        await page.locator('[data-kind="chat"]').getByRole('button', { name: '添加聊天' }).click();
        const dialog = page.getByRole('dialog', { name: '添加聊天供应商' });
        await dialogSettled(page, dialog);
        await dialog.getByLabel('API 端点（base url）').fill(endpoint);
        await dialog.getByLabel('模型', { exact: true }).fill('fake-model');
        await dialog.getByLabel('API Key（可选，后端加密保存）').fill('sk-fake');
        await dialog.getByRole('button', { name: '测试连接' }).click();
        await expectSoon(() => stuck.state.held, 1, 'tests the silent service holds', 15_000);
        await dialog.getByRole('button', { name: '停止' }).waitFor();
        await dialog.getByRole('button', { name: '取消' }).click();
        await dialog.waitFor({ state: 'hidden' });
        await expectSoon(() => stuck.state.closedByClient, 2, 'connections the program closed itself', 10_000);
        expectEqual(await page.locator('.ant-message').getByText(/^连接失败/).count(), 0, 'failures shown for a stopped test');
      } finally {
        stuck.close();
      }
    });

    await step('settings: arriving with {providerKind: "tts"} outlines the dubbing group for about 1.8 s', async () => {
      await page.goto(`${base}/#/library`);
      await page.getByText('我的作品').waitFor();
      // Watch the class from inside the page, then navigate with a router state as other pages do.
      await page.evaluate(() => {
        window.__flash = {};
        const obs = new MutationObserver(() => {
          const g = document.querySelector('.kind-group[data-kind="tts"]');
          if (!g) return;
          const on = g.classList.contains('flash');
          if (on && window.__flash.on === undefined) window.__flash.on = performance.now();
          if (!on && window.__flash.on !== undefined && window.__flash.off === undefined) {
            window.__flash.off = performance.now();
            const r = g.getBoundingClientRect();
            window.__flash.visible = r.top >= 0 && r.top < window.innerHeight;
          }
        });
        obs.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
        const idx = (history.state && history.state.idx) || 0;
        history.pushState({ usr: { providerKind: 'tts' }, key: 'e2e', idx: idx + 1 }, '', '#/settings');
        window.dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
      });
      await page.waitForFunction(() => window.__flash.off !== undefined, null, { timeout: 5000 });
      const f = await page.evaluate(() => window.__flash);
      const ms = f.off - f.on;
      expectTrue(ms > 1600 && ms < 2300, `outlined for ${Math.round(ms)} ms`);
      expectTrue(f.visible, 'the dubbing group is scrolled into view');
      await page.locator('.settings-nav-item.active').getByText('AI 供应商').waitFor();
      expectEqual(await page.evaluate(() => history.state && history.state.usr), null, 'the state is used once');
    });

    await step('settings: the layout\'s update badge checks on its own, downloads in the background and offers the restart', async () => {
      await withFileDialogs(t.context);
      await withFakeUpdate(t.context, { version: '9.9.9', body: '修复若干问题' });
      await page.goto(`${base}/#/library`);
      await page.reload();
      const badge = page.getByTestId('update-badge');
      // The first automatic check comes 5 s after the layout is shown.
      await expectSoon(async () => (await badge.textContent()).trim(), 'v9.9.9 40%', 'the badge while downloading', 20000);
      await page.evaluate(() => window.__e2eUpdateRelease());
      await expectSoon(async () => (await badge.textContent()).trim(), 'v9.9.9 · 重启更新', 'the badge once ready');
      const note = page.locator('.ant-notification-notice');
      await note.getByText('新版本 v9.9.9 已就绪').waitFor();
      await note.getByText('更新已下载完成，重启应用即可生效。').waitFor();
      await badge.hover();
      await page.getByRole('tooltip').getByText('新版本 v9.9.9 已就绪，点击重启更新').waitFor();
      await badge.click();
      await expectSoon(() => page.evaluate(() => window.__e2eRestarted === true), true, 'restarted after the install');
      expectEqual((await badge.textContent()).trim(), '安装中…', 'the badge while installing');
      await expectSoon(() => note.count(), 0, 'the ready notice is gone');
    });
  } finally {
    service.close();
  }
}
