// Browser steps of the writing pages (workspace, chapter editor, version
// history, story bible), run by run.mjs against their own program.
// What the page stored is read back from app.db with sqlite3.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { clickMenuItem, dialogSettled, expectSoon } from './harness.mjs';

/**
 * @param {object} t what the harness shares: page, base, call, step, expectEqual,
 *   expectTrue, dataHome and the folder for screenshots.
 */
export async function writingSteps(t) {
  const { page, base, call, makeWork, step, expectEqual, expectTrue, dataHome, screenshotDir } = t;
  const db = join(dataHome, 'com.scrivane.app', 'app.db');
  const rows = (q) => {
    const out = execFileSync('sqlite3', ['-readonly', '-json', db, q], { encoding: 'utf8' }).trim();
    return out ? JSON.parse(out) : [];
  };
  const content = (id) => rows(`SELECT content FROM chapter WHERE id = ${Number(id)}`)[0]?.content;
  const versions = (id, source) =>
    rows(`SELECT count(*) AS n FROM chapter_version WHERE chapter_id = ${Number(id)} AND source = '${source}'`)[0].n;

  // The commands the page sends, as the channel carries them.
  const sent = [];
  page.on('request', (r) => {
    if (!r.url().endsWith('/__scrivane/invoke')) return;
    try {
      sent.push(JSON.parse(r.postData() ?? '{}'));
    } catch {
      /* not ours */
    }
  });
  const sentSince = (mark, cmd) => sent.slice(mark).filter((s) => s.cmd === cmd);

  const lin = '林夜推开门，雨落在青石镇。\n林夜没有回头。';
  const preview = '**雨夜**\n第二行<img src=x onerror="window.__pwned = 1">\n\n> 引文';
  const work = await call('create_project', { input: { title: '夜行录', summary: '少年夜行', genre: '玄幻', status: '连载中' } });
  const ids = [];
  for (const [title, volume, text] of [
    ['第1章 雨夜', '第一卷', lin],
    ['第2章 预览', '第一卷', preview],
    ['第3章 远行', '第一卷', '第三章的正文。'],
    ['第4章 归来', '第二卷', '第四章的正文。'],
  ]) {
    ids.push(await call('create_chapter', { input: { project_id: work, title, volume, content: text } }));
  }
  const [c1, c2, c3, c4] = ids;
  // A second work to switch to at the end.
  await makeWork('短篇集', '九千九百九十九个字的故事', [9999]);
  const expected = new Map([
    [c1, lin],
    [c2, preview],
    [c3, '第三章的正文。'],
    [c4, '第四章的正文。'],
  ]);
  const expectAllTexts = () => {
    for (const [id, text] of expected) expectEqual(content(id), text, `stored text of chapter ${id}`);
  };

  const area = page.getByTestId('chapter-text');
  const status = page.getByTestId('save-status');
  const row = (id) => page.locator(`[data-testid="chapter-row"][data-chapter-id="${id}"]`);
  // One insertion, so that neither the 800 ms autosave nor a late re-render
  // lands between two keys of a cold browser.
  const typeAtEnd = async (text) => {
    await area.focus();
    await page.keyboard.press('Control+End');
    await page.keyboard.insertText(text);
    await status.getByText('未保存').waitFor();
  };
  // A failed step leaves the page on the bookshelf; the next one comes back.
  const inWorkspace = async () => {
    if (new URL(page.url()).hash === '#/workspace') return;
    await page.locator('.rail').getByText('写作', { exact: true }).click();
    await page.waitForURL((u) => u.hash === '#/workspace');
    await page.getByTestId('chapter-sidebar').waitFor();
  };
  const saved = () => status.filter({ hasText: '已自动保存' }).waitFor();
  const T0 = Date.now() + 24 * 3600_000;

  await step('workspace: opening a work shows its volumes and its first chapter', async () => {
    // Time flows again (the bookshelf steps fixed it), one day ahead.
    await page.clock.setSystemTime(new Date(T0));
    await page.goto(`${base}/#/library`);
    await page.reload();
    await page.locator(`[data-project-id="${work}"]`).click();
    await page.waitForURL((u) => u.hash === '#/workspace');
    await page.waitForFunction((v) => document.querySelector('[data-testid="chapter-text"]')?.value === v, lin);
    const groups = await page.locator('[data-testid="volume-group"]').evaluateAll((els) => els.map((e) => e.dataset.volume));
    expectEqual(groups, ['第一卷', '第二卷'], 'volume groups');
    await row(c1).getByText('写作中').waitFor();
    await page.getByTestId('chapter-words').getByText('本章 20 字').waitFor();
  });

  await step('workspace: typing and pausing 800 ms stores the text and shows 已自动保存', async () => {
    await inWorkspace();
    await typeAtEnd('雨停了。');
    expectEqual(content(c1), lin, 'stored text before the pause');
    await saved();
    expected.set(c1, `${lin}雨停了。`);
    expectEqual(content(c1), expected.get(c1), 'stored text after the pause');
    const saves = sent.filter((s) => s.cmd === 'update_chapter');
    expectEqual(saves.length, 1, 'one save for the burst');
    expectEqual(saves[0].args.input.content, expected.get(c1), 'the save carries the whole text');
  });

  await step('workspace: typing key by key across several autosaves stores every key and leaves the caret at the end', async () => {
    await inWorkspace();
    await row(c4).click();
    await page.waitForFunction((v) => document.querySelector('[data-testid="chapter-text"]')?.value === v, expected.get(c4));
    const mark = sent.length;
    const start = expected.get(c4);
    // After some keys the next one waits until a save has gone out (so that it
    // lands while the save is under way) or has come back; after others it
    // comes just before or just after the 800 ms pause ends.
    const plan = [0, 790, 'sent', 0, 810, 'saved', 0, 'sent'];
    const keys = [...'夜色渐深，he said 归来。'];
    const saveSent = () =>
      page.waitForRequest((r) => r.url().endsWith('/__scrivane/invoke') && (r.postData() ?? '').includes('"update_chapter"'));
    await area.focus();
    await page.keyboard.press('Control+End');
    let typed = '';
    for (let i = 0; i < keys.length; i++) {
      const then = plan[i % plan.length];
      const out = then === 'sent' ? saveSent() : null;
      await page.keyboard.type(keys[i]);
      typed += keys[i];
      if (out) await out;
      else if (then === 'saved') await saved();
      else if (then) await page.waitForTimeout(then);
    }
    await saved();
    expected.set(c4, start + typed);
    const saves = sentSince(mark, 'update_chapter').map((s) => s.args.input.content);
    expectTrue(saves.length >= 3, `saves while typing: ${saves.length}`);
    // Each save carries the text as it stood after some key: no key half in, none dropped.
    for (const text of saves) {
      expectTrue(text.startsWith(start) && typed.startsWith(text.slice(start.length)), `a save carries a typed prefix: ${JSON.stringify(text)}`);
    }
    expectEqual(saves.at(-1), expected.get(c4), 'the last save carries everything typed');
    expectEqual(content(c4), expected.get(c4), 'stored text');
    const caret = await area.evaluate((el) => ({ text: el.value, start: el.selectionStart, end: el.selectionEnd }));
    expectEqual(caret.text, expected.get(c4), 'editor text');
    const end = expected.get(c4).length;
    expectEqual([caret.start, caret.end], [end, end], 'caret after the saves');
  });

  await step('workspace: automatic versions are kept at most every 300 s or at 800 characters', async () => {
    await inWorkspace();
    const T1 = T0 + 3600_000;
    const edit = async (text, at) => {
      await page.clock.setFixedTime(new Date(T1 + at));
      await typeAtEnd(text);
      await saved();
    };
    // The version marks start when a chapter opens: open it again at T1.
    await page.clock.setFixedTime(new Date(T1));
    await row(c3).click();
    await page.waitForFunction((v) => document.querySelector('[data-testid="chapter-text"]')?.value === v, '第三章的正文。');
    await row(c1).click();
    await page.waitForFunction((v) => document.querySelector('[data-testid="chapter-text"]')?.value === v, expected.get(c1));
    expectEqual(versions(c1, 'auto'), 0, 'auto versions at the start');
    await edit('一', 60_000);
    await edit('二', 299_000);
    expectEqual(versions(c1, 'auto'), 0, 'auto versions within 300 s');
    await edit('三', 300_000);
    await page.waitForTimeout(200);
    expectEqual(versions(c1, 'auto'), 1, 'auto versions after 300 s');
    await edit('四', 400_000);
    await page.waitForTimeout(200);
    expectEqual(versions(c1, 'auto'), 1, 'auto versions 100 s after the last one');
    // 800 more characters at once are kept without waiting.
    await area.focus();
    await page.keyboard.press('Control+End');
    await page.keyboard.insertText('长'.repeat(800));
    await status.getByText('未保存').waitFor();
    await saved();
    await page.waitForTimeout(200);
    expectEqual(versions(c1, 'auto'), 2, 'auto versions after 800 characters');
    expected.set(c1, `${lin}雨停了。一二三四${'长'.repeat(800)}`);
    expectEqual(content(c1), expected.get(c1), 'stored text');
    await page.clock.setSystemTime(new Date(T1 + 500_000));
  });

  await step('editor: the preview renders Markdown and runs no HTML from the text', async () => {
    await inWorkspace();
    await row(c2).click();
    await page.waitForFunction((v) => document.querySelector('[data-testid="chapter-text"]')?.value === v, preview);
    await page.getByText('预览', { exact: true }).click();
    const pv = page.getByTestId('chapter-preview');
    await pv.locator('strong').getByText('雨夜').waitFor();
    await pv.locator('blockquote').getByText('引文').waitFor();
    expectEqual(await pv.locator('img').count(), 0, 'images in the preview');
    expectEqual(await pv.locator('br').count(), 1, 'hard line breaks');
    expectTrue((await pv.textContent()).includes('<img src=x onerror='), 'the tag shows as text');
    await page.waitForTimeout(300);
    expectEqual(await page.evaluate(() => window.__pwned), undefined, 'the handler ran');
    await pv.click();
    await area.waitFor();
  });

  await step('history: restoring a version shows it in the editor and adds one version row', async () => {
    await inWorkspace();
    await row(c1).click();
    await page.waitForFunction((v) => document.querySelector('[data-testid="chapter-text"]')?.value === v, expected.get(c1));
    await page.getByRole('button', { name: '历史版本' }).click();
    const drawer = page.locator('.ant-drawer').filter({ hasText: '历史版本' });
    const cards = drawer.getByTestId('version-card');
    await cards.first().waitFor();
    const before = await cards.count();
    expectEqual(before, 2, 'versions listed');
    // The oldest automatic version is the last card. A click while the drawer
    // still slides in can be lost, or land on the card's delete button: the
    // drawer is let settle, the card is clicked on its time line, away from
    // that button, until its text shows.
    const old = (await call('list_chapter_versions', { chapterId: c1 })).at(-1);
    const oldText = (await call('get_chapter_version', { versionId: old.id })).content;
    const shown = drawer.getByTestId('version-content').filter({ hasText: oldText.slice(-6) });
    await dialogSettled(page, drawer.locator('.ant-drawer-content-wrapper'));
    await expectSoon(
      async () => {
        await cards.last().locator('.version-time').click();
        return shown.waitFor({ timeout: 2000 }).then(() => true, () => false);
      },
      true,
      'the oldest version shown',
      20_000,
    );
    await drawer.getByRole('button', { name: '回滚到此版本' }).click();
    await page.getByRole('button', { name: '回滚', exact: true }).click();
    await page.getByText('已回滚（当前正文已自动备份）').waitFor();
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="version-card"]').length === n, before + 1);
    expectEqual(await area.inputValue(), oldText, 'editor text after the restore');
    expectEqual(content(c1), oldText, 'stored text after the restore');
    expectEqual(versions(c1, 'manual'), 1, 'the backup of the text before');
    expected.set(c1, oldText);
    await drawer.locator('.ant-drawer-close').click();
    await page.locator('.ant-drawer-open').filter({ hasText: '历史版本' }).waitFor({ state: 'detached' });
    // The drawer hands the focus back to its button when its motion ends,
    // which a loaded machine can put after the next step's first keys.
    const button = await page.getByRole('button', { name: '历史版本' }).elementHandle();
    await page.waitForFunction((b) => document.activeElement === b, button);
  });

  await step('workspace: moving chapters between volumes keeps every chapter text', async () => {
    await inWorkspace();
    const mark = sent.length;
    // The open chapter with an edit not yet saved goes to another volume …
    await typeAtEnd('改卷前');
    expected.set(c1, `${expected.get(c1)}改卷前`);
    await row(c1).click({ button: 'right' });
    await clickMenuItem(page, page.getByRole('menuitem', { name: '重命名 / 改卷' }));
    let dialog = page.getByRole('dialog', { name: '章节设置' });
    await dialog.locator('input').nth(1).fill('第二卷');
    await dialog.locator('.ant-modal-title').click(); // closes the volume suggestions
    await dialog.getByRole('button', { name: '保存' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await page.locator('[data-testid="volume-group"][data-volume="第二卷"]').locator(`[data-chapter-id="${c1}"]`).waitFor();
    // … and a chapter that is not open goes to a new one, under a new name.
    await row(c3).hover();
    await row(c3).getByRole('button', { name: '章节操作' }).click();
    await clickMenuItem(page, page.getByRole('menuitem', { name: '重命名 / 改卷' }));
    dialog = page.getByRole('dialog', { name: '章节设置' });
    await dialog.locator('input').first().fill('第3章 远行（改）');
    await dialog.locator('input').nth(1).fill('番外');
    await dialog.locator('.ant-modal-title').click();
    await dialog.getByRole('button', { name: '保存' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await page.locator('[data-testid="volume-group"][data-volume="番外"]').getByText('第3章 远行（改）').waitFor();
    expectAllTexts();
    expectEqual(
      rows(`SELECT volume FROM chapter WHERE id IN (${c1}, ${c3}) ORDER BY id`).map((r) => r.volume),
      ['第二卷', '番外'],
      'volumes',
    );
    for (const s of sentSince(mark, 'update_chapter')) {
      expectEqual(s.args.input.content, expected.get(s.args.id), `text sent with chapter ${s.args.id}`);
    }
    // The open chapter stayed open with its text.
    expectEqual(await area.inputValue(), expected.get(c1), 'editor text');
  });

  await step('workspace: 在下方新建 opens a new chapter of the same volume', async () => {
    await inWorkspace();
    await row(c4).click({ button: 'right' });
    await clickMenuItem(page, page.getByRole('menuitem', { name: '在下方新建' }));
    const dialog = page.getByRole('dialog', { name: '新建章节' });
    expectEqual(await dialog.locator('input').first().inputValue(), '第 5 章', 'default title');
    expectEqual(await dialog.locator('input').nth(1).inputValue(), '第二卷', 'volume');
    await dialog.getByRole('button', { name: '创建' }).click();
    await dialog.waitFor({ state: 'hidden' });
    const made = (await call('list_chapters', { projectId: work })).find((c) => c.title === '第 5 章');
    expectTrue(made && made.volume === '第二卷', `new chapter ${JSON.stringify(made)}`);
    await row(made.id).getByText('写作中').waitFor();
    expectEqual(await area.inputValue(), '', 'new chapter text');
    expected.set(made.id, '');
    expectAllTexts();
  });

  await step('workspace: deleting the open chapter opens the first remaining one', async () => {
    await inWorkspace();
    await row(c2).click();
    await page.waitForFunction((v) => document.querySelector('[data-testid="chapter-text"]')?.value === v, preview);
    await row(c2).click({ button: 'right' });
    await clickMenuItem(page, page.getByRole('menuitem', { name: '删除' }));
    await page.locator('.ant-modal-confirm-title').getByText('删除章节「第2章 预览」？').waitFor();
    await page.getByRole('button', { name: '删除', exact: true }).click();
    await page.getByText('已删除', { exact: true }).waitFor({ timeout: 60_000 });
    await row(c2).waitFor({ state: 'detached' });
    const first = (await call('list_chapters', { projectId: work }))[0];
    await row(first.id).getByText('写作中').waitFor();
    expectEqual(await area.inputValue(), expected.get(first.id), 'open chapter text');
    expectTrue(rows(`SELECT deleted_at FROM chapter WHERE id = ${c2}`)[0].deleted_at, 'deleted_at is set');
    expected.delete(c2);
  });

  await step('workspace: the screenshot with a chapter open', async () => {
    await inWorkspace();
    await row(c4).click();
    await page.waitForFunction((v) => document.querySelector('[data-testid="chapter-text"]')?.value === v, expected.get(c4));
    // 第4章 has a chapter before and after it in the list order.
    expectEqual(await page.locator('.ws-step-off').count(), 0, 'dimmed 上一章 / 下一章');
    mkdirSync(screenshotDir, { recursive: true });
    await page.mouse.move(0, 0);
    await page.waitForFunction(() => !document.querySelector('.ant-message-notice'), null, { timeout: 10_000 });
    const path = join(screenshotDir, 'workspace.png');
    await page.screenshot({ path });
    console.log(`     screenshot: ${path}`);
  });

  const rail = (label) => page.locator('.rail').getByText(label, { exact: true });
  const drawer = () => page.locator('.ant-drawer-content-wrapper').filter({ hasText: /新建|编辑/ }).last();
  const newCharacter = async (name, extra = async () => {}) => {
    await page.getByRole('button', { name: '新建角色' }).click();
    await drawer().getByPlaceholder('角色姓名').fill(name);
    await extra();
    await drawer().getByRole('button', { name: '创建' }).click();
    await page.getByText('已创建', { exact: true }).last().waitFor();
    // By id: a name such as 林 is also part of 林夜, whose card may already be shown.
    await card(await characterId(name)).waitFor();
  };
  const card = (id) => page.locator(`[data-testid="character-card"][data-character-id="${id}"]`);
  const characterId = async (name) => (await call('list_characters', { projectId: work })).find((c) => c.name === name).id;
  const renameCharacter = async (id, to) => {
    // Messages at the top would take the click.
    await page.waitForFunction(() => !document.querySelector('.ant-message-notice'), null, { timeout: 10_000 });
    await card(id).getByRole('button', { name: '编辑' }).click();
    await drawer().getByPlaceholder('角色姓名').fill(to);
    await drawer().getByRole('button', { name: '保存' }).click();
  };

  await step('story bible: characters, worldbuilding and timeline entries are created', async () => {
    await rail('设定集').click();
    await page.waitForURL((u) => u.hash === '#/story-bible');
    await page.getByText('设定集 · 夜行录').waitFor();
    await page.getByText('还没有角色卡').waitFor();
    await newCharacter('林夜', async () => {
      await drawer().getByPlaceholder('如 17 岁 · 持断剑的夜行少年').fill('持断剑的夜行少年');
      const tags = drawer().locator('.ant-select').nth(1);
      await tags.click();
      await page.keyboard.type('黑发金瞳，冷峻寡言，');
      await drawer().getByText('外貌', { exact: true }).click();
    });
    const stored = (await call('list_characters', { projectId: work }))[0];
    expectEqual([stored.name, stored.role, stored.one_liner, stored.traits], ['林夜', '配角', '持断剑的夜行少年', ['黑发金瞳', '冷峻寡言']], 'stored character');
    await newCharacter('林');
    await page.getByRole('tab', { name: /世界观/ }).click();
    await page.getByRole('button', { name: '新建词条' }).click();
    await drawer().getByPlaceholder('如 青石镇 / 引魂灯').fill('青石镇');
    await drawer().getByRole('button', { name: '创建' }).click();
    await page.getByTestId('world-card').filter({ hasText: '青石镇' }).waitFor();
    await page.getByRole('tab', { name: /时间线/ }).click();
    await page.getByRole('button', { name: '新建大事记' }).click();
    await drawer().getByPlaceholder('发生了什么').fill('师父死于雨夜');
    await drawer().getByRole('button', { name: '创建' }).click();
    await page.getByTestId('timeline-row').filter({ hasText: '师父死于雨夜' }).waitFor();
    await page.getByRole('tab', { name: /世界观 1/ }).waitFor();
    await page.getByRole('tab', { name: /角色 2/ }).click();
  });

  await step('story bible: a one-character old name warns and sends no rename', async () => {
    const mark = sent.length;
    const id = await characterId('林');
    await renameCharacter(id, '林二');
    await page.getByText('旧名「林」只有一个字，无法自动替换，章纲 / 正文里的旧名请手动修改').waitFor();
    await card(id).getByText('林二', { exact: true }).waitFor();
    expectEqual(await page.locator('.ant-modal-confirm-title').count(), 0, 'rename question');
    expectEqual(sentSince(mark, 'sync_character_rename').length, 0, 'rename requests');
    expectAllTexts();
  });

  await step('story bible: renaming 林夜 to 林晚 with 全部替换 rewrites the chapters and keeps 改名前 versions', async () => {
    const mark = sent.length;
    const before = versions(c1, 'rename');
    const id = await characterId('林夜');
    await renameCharacter(id, '林晚');
    await page.locator('.ant-modal-confirm-title').getByText('把作品里的「林夜」都改成「林晚」？').waitFor();
    await page.getByRole('button', { name: '全部替换' }).click();
    await page.getByText(/^已替换：章节 1（其中正文 1）/).waitFor();
    expectEqual(sentSince(mark, 'sync_character_rename').map((s) => s.args), [{ projectId: work, oldName: '林夜', newName: '林晚' }], 'rename request');
    expectTrue(!content(c1).includes('林夜') && content(c1).startsWith('林晚推开门'), 'chapter text after the rename');
    expectEqual(versions(c1, 'rename'), before + 1, '改名前 versions');
    expected.set(c1, expected.get(c1).replaceAll('林夜', '林晚'));
    await card(id).getByText('林晚', { exact: true }).waitFor();
  });

  await step('story bible: the screenshot', async () => {
    await page.mouse.move(0, 0);
    await page.waitForFunction(() => !document.querySelector('.ant-message-notice'), null, { timeout: 10_000 });
    const path = join(screenshotDir, 'story-bible.png');
    await page.screenshot({ path });
    console.log(`     screenshot: ${path}`);
  });

  await step('workspace: after the rename the editor shows the new text', async () => {
    await rail('写作').click();
    await page.waitForURL((u) => u.hash === '#/workspace');
    await row(c1).click();
    await page.waitForFunction((v) => document.querySelector('[data-testid="chapter-text"]')?.value === v, expected.get(c1));
    expectAllTexts();
  });

  await step('workspace: switching works with unsaved text saves it first; the current work only closes the switcher', async () => {
    await inWorkspace();
    await typeAtEnd('换书前');
    expected.set(c1, `${expected.get(c1)}换书前`);
    await page.getByTestId('work-switch').click();
    const switcher = page.getByTestId('project-switcher');
    await switcher.getByRole('option', { name: /夜行录/ }).click();
    await switcher.waitFor({ state: 'hidden' });
    expectEqual(await area.inputValue(), expected.get(c1), 'editor text after picking the current work');
    await page.getByTestId('work-switch').click();
    await switcher.getByPlaceholder('搜索作品').fill('短篇');
    await switcher.getByRole('option', { name: /短篇集/ }).click();
    await page.getByTestId('work-switch').getByText('短篇集').waitFor();
    expectAllTexts();
    await page.getByTestId('chapter-words').getByText('本章 9,999 字').waitFor();
  });
}
