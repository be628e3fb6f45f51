// Browser steps of the MCP page, run by run.mjs against their own program in
// a fake home (HOME is the data folder) and configuration folder, holding
// assistants' config files with servers and comments of their own. Tool calls
// go to the program's endpoint with curl, as an assistant's bridge makes them.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, linkSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { dialogSettled, pickSelectOption } from './harness.mjs';

const CODEX_GLOBAL = '# 我的设置\nmodel = "o3"\n\n[mcp_servers.other] # keep\ncommand = "o"\n';
const CODEX_TWO = '# 实例 2\n[profiles.x]\nmodel = "m"\n';
const CLAUDE = '{"projects":{"/w":{"x":1}},"mcpServers":{"other":{"command":"o"}}}';

/**
 * The program linked into a folder of its own, without the bridge beside it,
 * started headless on a data folder of its own; resolves with its first line
 * and the way to stop it and remove both folders.
 */
async function startWithoutBridge(binDir) {
  const dir = join(dirname(binDir), 'e2e-no-bridge');
  const data = mkdtempSync(join(tmpdir(), 'scrivane-e2e-nobridge-'));
  mkdirSync(dir, { recursive: true });
  for (const name of ['scrivane', 'scrivane-headless.so']) {
    rmSync(join(dir, name), { force: true });
    try {
      linkSync(join(binDir, name), join(dir, name));
    } catch {
      copyFileSync(join(binDir, name), join(dir, name));
    }
  }
  const child = spawn(join(dir, 'scrivane'), ['--headless'], {
    env: { ...process.env, HOME: data, XDG_DATA_HOME: data, XDG_CONFIG_HOME: join(data, 'config') },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const stop = () => {
    child.kill('SIGKILL');
    rmSync(dir, { recursive: true, force: true });
    rmSync(data, { recursive: true, force: true });
  };
  try {
    const line = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no first line within 20 s')), 20_000);
      child.once('exit', (code) => reject(new Error(`ended early (code ${code})`)));
      const lines = createInterface({ input: child.stdout });
      lines.once('line', (l) => {
        clearTimeout(timer);
        resolve(l);
      });
      lines.on('line', () => {});
    });
    return { first: JSON.parse(line), stop };
  } catch (e) {
    stop();
    throw e;
  }
}

/** @param {object} t what the harness shares (see harness.mjs). */
export async function mcpSteps(t) {
  const { page, context, restart, call, step, expectEqual, expectSoon, expectTrue, dataHome, screenshotDir } = t;
  const home = dataHome;
  const config = join(dataHome, 'config');
  const codexTwo = join(home, '.codex-instance-2', 'config.toml');
  const novel = join(home, '星海');
  for (const dir of ['.codex', '.codex-instance-2', '.codex-instance-x', 'config/Claude', '星海']) mkdirSync(join(home, dir), { recursive: true });
  writeFileSync(join(home, '.claude.json'), CLAUDE);
  writeFileSync(join(home, '.codex', 'config.toml'), CODEX_GLOBAL);
  writeFileSync(codexTwo, CODEX_TWO);
  writeFileSync(join(config, 'Claude', 'claude_desktop_config.json'), '{"mcpServers":{"fs":{"command":"f"}}}');

  // The program reads the configuration folder from its environment: start it again with ours.
  const before = process.env.XDG_CONFIG_HOME;
  process.env.XDG_CONFIG_HOME = config;
  try {
    await restart();
  } finally {
    if (before === undefined) delete process.env.XDG_CONFIG_HOME;
    else process.env.XDG_CONFIG_HOME = before;
  }
  await page.getByText('欢迎使用 Scrivane').waitFor();
  await call('create_project', { input: { title: '星海', genre: '玄幻' } });

  const endpointFile = () => JSON.parse(readFileSync(join(home, 'com.scrivane.app', 'mcp-rpc.json'), 'utf8'));
  /** A tool call as a bridge makes it: [HTTP status, reply]. */
  const curl = (token, tool, args = {}) => {
    const out = execFileSync(
      'curl',
      ['-s', '-w', '\n%{http_code}', '-H', `Authorization: Bearer ${token}`, '-H', 'Content-Type: application/json',
        '--data-binary', JSON.stringify({ tool, args }), endpointFile().url],
      { encoding: 'utf8' },
    );
    const lines = out.split('\n');
    const status = Number(lines.pop());
    return [status, lines.join('\n')];
  };
  const row = (client) => page.locator(`[data-client="${client}"]`);
  const dialog = (title) => page.locator('.ant-modal').filter({ has: page.locator('.ant-modal-title', { hasText: new RegExp(`^${title}$`) }) });
  const notice = (title) => page.locator('.ant-modal-confirm').filter({ hasText: title });
  const closeNotice = async (title) => {
    const n = notice(title);
    await dialogSettled(page, n);
    await n.getByRole('button').last().click();
    await n.waitFor({ state: 'hidden' });
  };
  const toMcp = async () => {
    if (new URL(page.url()).hash !== '#/mcp') {
      await page.goto(new URL('/#/library', page.url()).href);
      await page.getByText('我的作品').waitFor();
      await page.locator('.rail').getByText('MCP', { exact: true }).click();
    }
    await page.getByTestId('mcp-page').waitFor();
    await page.getByTestId('mcp-endpoint').getByText('运行中').waitFor();
  };
  const shot = async (name, width, height) => {
    mkdirSync(screenshotDir, { recursive: true });
    await page.setViewportSize({ width, height });
    await page.mouse.move(0, 0);
    await page.waitForTimeout(300);
    const path = join(screenshotDir, name);
    await page.screenshot({ path });
    console.log(`     screenshot: ${path}`);
  };
  const liveTokens = async (name) => (await call('list_mcp_tokens')).filter((k) => k.name === name && !k.revoked);
  const sortedJson = (file) => execFileSync('jq', ['-S', '.', file], { encoding: 'utf8' }).replace(/\n$/, '');

  try {
    await step('mcp: the endpoint runs on its port, the bridge is found, no assistant is connected yet', async () => {
      await toMcp();
      const { url } = endpointFile();
      expectTrue(/^http:\/\/127\.0\.0\.1:\d+\/mcp-rpc$/.test(url), `endpoint url ${url}`);
      await page.getByTestId('mcp-endpoint').getByText(url, { exact: true }).waitFor();
      const info = await call('resolve_sidecar_info');
      expectTrue(info.exists, 'the bridge beside the program');
      await page.getByTestId('mcp-sidecar').getByText(info.path, { exact: true }).waitFor();
      await page.getByTestId('mcp-environment').getByText('条目名').waitFor();
      // .codex-instance-x is no instance.
      await row('codex').getByText('· 云栈 1 个实例', { exact: true }).waitFor();
      expectEqual(await page.getByTestId('client-connected').count(), 0, 'connected rows');
      expectEqual(await row('claude_desktop').getByTestId('client-detail').textContent(), 'Claude 桌面版配置', 'hint');
      await page.getByText('暂无令牌（一键接入会自动生成，也可手动新建）').waitFor();
      await page.getByText('暂无调用记录').waitFor();
    });

    let codexToken = '';
    await step('mcp: set up Codex for instance 2 with an empty name, its comments kept', async () => {
      await toMcp();
      await row('codex').getByRole('button', { name: '接入' }).click();
      const d = dialog('接入 Codex');
      await dialogSettled(page, d);
      await d.getByText('写入哪个 Codex 实例（检测到云栈托管的多个实例）').waitFor();
      await expectSoon(() => d.getByTestId('setup-target').locator('.mcp-mono').textContent(), join(home, '.codex', 'config.toml'), 'global preselected');
      await pickSelectOption(page, d.getByRole('combobox', { name: '目标实例' }), '云栈实例 #2');
      await expectSoon(() => d.getByTestId('setup-target').locator('.mcp-mono').textContent(), codexTwo, 'instance chosen');
      await d.getByRole('button', { name: '确认接入' }).click();
      const n = notice('已接入 Codex');
      await n.getByTestId('setup-path').getByText(codexTwo).waitFor();
      await n.getByText('已生成接入令牌「Codex #2」').waitFor();
      await closeNotice('已接入 Codex');
      await row('codex').getByTestId('client-connected').waitFor();
      await expectSoon(() => row('codex').getByTestId('client-detail').textContent(), codexTwo, 'connected file');
      const text = readFileSync(codexTwo, 'utf8');
      expectTrue(text.startsWith(CODEX_TWO), `instance 2 kept its lines: ${text}`);
      expectEqual(readFileSync(join(home, '.codex', 'config.toml'), 'utf8'), CODEX_GLOBAL, 'global Codex file untouched');
      codexToken = /SCRIVANE_TOKEN = "([^"]+)"/.exec(text)?.[1] ?? '';
      expectEqual(codexToken.length, 43, 'token in the entry');
      expectEqual((await liveTokens('Codex #2')).length, 1, 'Codex #2 tokens');
      const table = await page.getByTestId('mcp-tokens').textContent();
      expectTrue(table.includes('Codex #2') && !table.includes(codexToken), 'the token listed by name only');
    });

    await step('mcp: Claude Code set up twice replaces its token and keeps the other server', async () => {
      await toMcp();
      for (const [button, replaced] of [['接入', ''], ['重新接入', '（已替换 1 个旧令牌）']]) {
        await row('claude_code').getByRole('button', { name: button, exact: true }).click();
        const d = dialog('接入 Claude Code');
        await dialogSettled(page, d);
        await expectSoon(() => d.getByTestId('setup-target').locator('.mcp-mono').textContent(), join(home, '.claude.json'), 'global file');
        await d.getByRole('button', { name: '确认接入' }).click();
        await notice('已接入 Claude Code').getByText(`已生成接入令牌「Claude Code」${replaced}`).waitFor();
        await closeNotice('已接入 Claude Code');
        await row('claude_code').getByRole('button', { name: '重新接入' }).waitFor();
      }
      expectEqual((await liveTokens('Claude Code')).length, 1, 'live Claude Code tokens');
      const file = join(home, '.claude.json');
      expectEqual(readFileSync(file, 'utf8'), sortedJson(file), 'file in sorted form');
      const doc = JSON.parse(readFileSync(file, 'utf8'));
      expectEqual(doc.mcpServers.other, { command: 'o' }, 'other server');
      expectEqual(doc.projects, { '/w': { x: 1 } }, 'other content');
    });

    await step('mcp: a project set-up asks for the folder, writes no token and says so', async () => {
      await toMcp();
      const tokensBefore = (await call('list_mcp_tokens')).length;
      await row('claude_code').getByRole('button', { name: '重新接入' }).click();
      const d = dialog('接入 Claude Code');
      await dialogSettled(page, d);
      await d.getByText('指定写作项目（写 项目/.mcp.json）').click();
      await d.getByTestId('project-note').waitFor();
      await d.getByText('（填写项目目录后显示）').waitFor();
      await d.getByRole('button', { name: '确认接入' }).click();
      await page.locator('.ant-message-warning').getByText('请填写写作项目目录').waitFor();
      await d.getByLabel('写作项目目录').fill(`${novel}/`);
      await d.getByTestId('setup-target').getByText(`${novel}/.mcp.json`).waitFor();
      await d.getByRole('button', { name: '确认接入' }).click();
      const n = notice('已接入 Claude Code');
      await n.getByText('所以不含令牌').waitFor();
      expectEqual(await n.getByText('已生成接入令牌').count(), 0, 'no token sentence');
      await closeNotice('已接入 Claude Code');
      const entry = JSON.parse(readFileSync(join(novel, '.mcp.json'), 'utf8')).mcpServers.scrivane;
      expectEqual(Object.keys(entry.env), ['SCRIVANE_RPC_ENDPOINT'], 'project entry env');
      expectEqual((await call('list_mcp_tokens')).length, tokensBefore, 'tokens after a project set-up');
    });

    await step('mcp: removing Codex from both files leaves its tokens listed', async () => {
      await toMcp();
      await call('setup_mcp_for_client', { input: { client: 'codex' } });
      await page.getByTestId('mcp-audit').getByRole('button', { name: '刷新' }).click();
      await row('codex').getByText('已接入 · 2 处').waitFor();
      await row('codex').getByRole('button', { name: '取消接入' }).click();
      const d = dialog('取消接入 Codex');
      await dialogSettled(page, d);
      const all = d.getByRole('radio', { name: '全部已接入目标（2 处）' });
      expectTrue(await all.isChecked(), 'all preselected');
      await d.getByText('仅移除本实例条目').getByText('[mcp_servers.scrivane]').waitFor();
      await d.getByRole('button', { name: '取消接入' }).click();
      await page.locator('.ant-message-success').getByText('已取消接入 Codex（2 处），重启后生效').waitFor();
      await row('codex').getByRole('button', { name: '接入', exact: true }).waitFor();
      expectEqual(readFileSync(join(home, '.codex', 'config.toml'), 'utf8'), CODEX_GLOBAL, 'global Codex file as it was');
      expectEqual(readFileSync(codexTwo, 'utf8'), CODEX_TWO, 'instance 2 as it was');
      expectEqual((await liveTokens('Codex #2')).length, 1, 'the removed entry\'s token stays');
      const [status] = curl(codexToken, 'list_projects');
      expectEqual(status, 200, 'the token still works until revoked');
    });

    let readToken = '';
    await step('mcp: a read-only token made on the page is shown once, and its calls are audited', async () => {
      await toMcp();
      await page.getByRole('button', { name: '新建令牌' }).click();
      const d = dialog('新建接入令牌');
      await dialogSettled(page, d);
      await d.getByRole('button', { name: '创建' }).click();
      await d.getByText('请输入名称').waitFor();
      await d.getByLabel('名称').fill('只读助手');
      await d.getByRole('switch').click();
      await d.getByRole('button', { name: '创建' }).click();
      const n = notice('令牌已创建');
      await n.getByText('仅此一次显示').waitFor();
      readToken = (await n.getByTestId('token-text').textContent()).trim();
      expectTrue(/^[A-Za-z0-9_-]{43}$/.test(readToken), `token text ${readToken}`);
      await closeNotice('令牌已创建');
      const line = page.getByTestId('mcp-tokens').locator('tr').filter({ hasText: '只读助手' });
      await line.getByText('只读', { exact: true }).waitFor();
      await line.getByText('有效').waitFor();
      expectTrue(!(await page.locator('body').textContent()).includes(readToken), 'the token is not on the page any more');

      const [okStatus, okReply] = curl(readToken, 'list_projects');
      expectEqual([okStatus, JSON.parse(okReply).ok], [200, true], 'reading call');
      const [deniedStatus, deniedReply] = curl(readToken, 'create_project', { title: '不该有' });
      expectEqual([deniedStatus, JSON.parse(deniedReply).kind], [200, 'denied'], 'writing call of a read-only token');
      await page.getByTestId('mcp-audit').getByRole('button', { name: '刷新' }).click();
      const audit = page.getByTestId('mcp-audit').locator('tbody tr').filter({ hasText: '只读助手' });
      await expectSoon(
        async () => (await audit.allTextContents()).map((r) => r.replace(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d/, '')),
        ['只读助手create_project已拒绝', '只读助手list_projects成功'],
        'audit rows of the token',
      );
      // A failed call reads in words, never as the bare kind "error".
      curl(readToken, 'no_such_tool');
      await page.getByTestId('mcp-audit').getByRole('button', { name: '刷新' }).click();
      await expectSoon(
        async () => /^只读助手no_such_tool(失败|已拒绝)$/.test((await audit.allTextContents()).map((r) => r.replace(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d/, ''))[0]),
        true,
        'audit row of an unknown tool in words',
      );
      await page.getByTestId('mcp-audit').locator('tbody tr').filter({ hasText: 'Codex #2' }).getByText('成功').waitFor();
      await line.locator('td').nth(4).filter({ hasNotText: '—' }).waitFor();
    });

    await step('mcp: the page at 1540×880 and 900×600', async () => {
      await toMcp();
      const scroll = (to) => page.locator('.mcp-scroll').evaluate((el, top) => el.scrollTo(0, top === 'end' ? el.scrollHeight : 0), to);
      await scroll('top');
      await shot('mcp-1540.png', 1540, 880);
      await scroll('end');
      await shot('mcp-1540-audit.png', 1540, 880);
      await scroll('top');
      await shot('mcp-900.png', 900, 600);
      await row('claude_code').getByRole('button', { name: '重新接入' }).click();
      await dialogSettled(page, dialog('接入 Claude Code'));
      await shot('mcp-setup-900.png', 900, 600);
      await page.keyboard.press('Escape');
      await page.setViewportSize({ width: 1540, height: 880 });
    });

    await step('mcp: a revoked token fails from its next call; a deleted one leaves the list', async () => {
      await toMcp();
      const line = page.getByTestId('mcp-tokens').locator('tr').filter({ hasText: '只读助手' });
      await line.getByRole('button', { name: '吊销' }).click();
      const ask = page.locator('.ant-modal-confirm').filter({ hasText: '吊销令牌「只读助手」？' });
      await ask.getByText('吊销后该令牌立即失效（记录保留，可在列表查看）。').waitFor();
      await dialogSettled(page, ask);
      await ask.getByRole('button', { name: '吊销' }).click();
      await line.getByText('已吊销').waitFor();
      expectEqual(await line.getByRole('button', { name: '吊销' }).count(), 0, 'no revoke button on a revoked token');
      expectEqual(curl(readToken, 'list_projects')[0], 401, 'revoked token');
      await line.getByRole('button', { name: '删除' }).click();
      const del = page.locator('.ant-modal-confirm').filter({ hasText: '删除令牌「只读助手」？' });
      await dialogSettled(page, del);
      await del.getByRole('button', { name: '删除' }).click();
      await line.waitFor({ state: 'detached' });
      expectEqual((await call('list_mcp_tokens')).filter((k) => k.name === '只读助手').length, 0, 'deleted');
      // The audit keeps the calls: it holds the name as text.
      expectEqual(await page.getByTestId('mcp-audit').locator('tbody tr').filter({ hasText: '只读助手' }).count(), 3, 'audit rows kept (two calls and the unknown tool)');
    });
    await step('mcp: without the bridge beside the program every 接入 is disabled and the page says how to build it', async () => {
      const { path } = await call('resolve_sidecar_info');
      const other = await startWithoutBridge(dirname(path));
      const second = await context.newPage();
      try {
        await second.goto(other.first.url);
        await second.goto(`${new URL(other.first.url).origin}/#/mcp`);
        await second.getByTestId('mcp-sidecar').getByText('未找到（开发环境请先运行 scripts/build.sh build）').waitFor();
        await second.getByTestId('mcp-environment').getByText('二进制未找到').waitFor();
        const buttons = second.getByTestId('mcp-clients').getByRole('button', { name: '接入', exact: true });
        expectEqual(await buttons.count(), 4, 'set-up buttons');
        for (let i = 0; i < 4; i++) expectTrue(await buttons.nth(i).isDisabled(), `set-up button ${i} disabled`);
      } finally {
        await second.close();
        other.stop();
      }
    });
  } finally {
    await page.setViewportSize({ width: 1540, height: 880 }).catch(() => {});
  }
}
