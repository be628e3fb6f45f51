// Browser steps of the novel wizard: from the onboarding's "从灵感新建"
// through AI topic cards, the outline and the story setup to the workspace,
// with the database checked for what each step stores; and the ways to the
// settings when no provider is set up.
import { mkdirSync } from 'node:fs';
import { startFakeChat } from './fakeChat.mjs';
import { dialogSettled, pickSelectOption } from './harness.mjs';
import { readDatabase, screenshotter } from './kit.mjs';

const topic = (title, extra = {}) => ({
  title,
  genre: '玄幻',
  audience: '男频',
  logline: `${title}：少年持断剑下山，追查师父之死。`,
  selling_point: '断剑认主',
  cheat: '',
  edge: '',
  hook: '',
  key_points: [],
  duration: '',
  recommended: false,
  ...extra,
});

const OUTLINE = '# 第一卷 风起\n1. 出山 | 林夜下山，遇见苏青\n2. 夜袭 | 林夜与苏青潜入引魂宗\n';

const character = (name, role, one_liner) => ({ name, role, one_liner, appearance: '', personality: '', relations: '', traits: ['冷峻'], notes: '' });
const DRAFT = {
  characters: [character('林晚', '主角', '持断剑的少年'), character('苏青', '配角', '药谷弟子'), character('赵六', '反派', '引魂宗打手')],
  worldbuilding: [{ category: '势力', term: '引魂宗', description: '以魂养剑的宗门' }],
  timeline: [{ time_label: '序章', event: '师父遇害' }],
};

/** @param {object} t what the harness shares (see harness.mjs). */
export async function wizardSteps(t) {
  const { page, base, call, step, expectEqual, dataHome, screenshotDir } = t;
  const { rows } = readDatabase(dataHome);
  const count = (table, projectId) => rows(`SELECT COUNT(*) AS n FROM ${table} WHERE project_id = ${projectId}`)[0].n;
  mkdirSync(screenshotDir, { recursive: true });
  const shot = screenshotter(page, screenshotDir);
  const fake = await startFakeChat();
  const topicPage = page.getByTestId('topic-page');
  const setup = page.getByTestId('setup-page');
  let work = null;
  const field = (label) => topicPage.locator('.topic-field').filter({ has: page.locator('.topic-label', { hasText: label }) });
  const choose = (label, option) => pickSelectOption(page, field(label).getByRole('combobox'), option);

  try {
    await step('wizard: without a provider the topic page leads to the chat providers of the settings', async () => {
      await page.goto(t.first.url);
      await page.getByText('欢迎使用 Scrivane').waitFor();
      await page.getByRole('button', { name: /从灵感新建/ }).click();
      await page.waitForURL((u) => u.hash === '#/topic');
      await topicPage.getByText('还没有可用的 AI 供应商', { exact: true }).waitFor();
      expectEqual(await topicPage.getByRole('button', { name: '生成选题方案' }).isDisabled(), true, 'generate without a provider');
      await topicPage.getByRole('button', { name: '去设置配置' }).click();
      await page.waitForURL((u) => u.hash === '#/settings');
      await page.locator('[data-kind="chat"].flash').waitFor();
    });

    await call('create_provider', {
      input: { name: '假对话', endpoint: `http://127.0.0.1:${fake.port}/v1`, model: 'fake-model', api_key: 'sk-fake', kind: 'chat', enabled: true, is_default: true },
    });

    await step('wizard: topic cards, one replaced, the chosen one becomes a work that the outline page takes over', async () => {
      await page.goto(`${base}/#/onboarding`);
      await page.reload();
      await page.getByRole('button', { name: /从灵感新建/ }).click();
      await page.waitForURL((u) => u.hash === '#/topic');
      await topicPage.getByText('填写左侧设定，点「生成选题方案」').waitFor();
      await choose('内容类型', '儿童绘本');
      await field('适龄').getByText('0-3岁', { exact: true }).waitFor();
      await field('篇幅').getByText('约8页', { exact: true }).waitFor();
      await choose('内容类型', '小说');
      await field('目标读者').getByText('男频', { exact: true }).waitFor();
      await field('篇幅').getByText('长篇（多卷）', { exact: true }).waitFor();
      await topicPage.getByRole('textbox').first().fill('断剑少年');
      fake.state.plain = [JSON.stringify([topic('断剑行', { recommended: true, hook: '师父留下半截剑' }), topic('夜雨楼'), topic('灯下客')])];
      await topicPage.getByRole('button', { name: '生成选题方案' }).click();
      const cards = topicPage.getByTestId('topic-card');
      await cards.nth(2).waitFor();
      expectEqual(await cards.locator('.topic-card-title').allTextContents(), ['《断剑行》', '《夜雨楼》', '《灯下客》'], 'cards');
      const asked = JSON.stringify(fake.state.plainBodies.at(-1).messages);
      expectEqual(asked.includes('断剑少年'), true, 'the idea reaches the model');
      fake.state.plain = [JSON.stringify([topic('雪中剑')])];
      await cards.nth(1).getByRole('button', { name: '换这一个' }).click();
      await cards.nth(1).getByText('《雪中剑》').waitFor();
      expectEqual(await cards.locator('.topic-card-title').allTextContents(), ['《断剑行》', '《雪中剑》', '《灯下客》'], 'cards after the replacement');
      await cards.first().getByText('钩子：').waitFor();
      await shot('wizard-1-topics.png');
      await cards.first().getByRole('button', { name: '采用此选题 → 建作品' }).click();
      const dialog = page.getByRole('dialog').filter({ hasText: '采用选题 · 确认书名' });
      await dialog.getByLabel('书名').fill('   ');
      await dialog.getByRole('button', { name: '建作品并去大纲' }).click();
      await page.waitForURL((u) => u.hash === '#/outline');
      await page.getByText('已创建作品「断剑行」，接着生成大纲吧').waitFor();
      const made = rows("SELECT id, title, genre, summary, status, content_type FROM project WHERE title = '断剑行'");
      expectEqual(made.length, 1, 'works made');
      work = made[0];
      expectEqual([work.genre, work.summary, work.status, work.content_type], ['玄幻', topic('断剑行').logline, '草稿', 'novel'], 'the stored work');
      const outline = page.getByTestId('outline-page');
      expectEqual(await outline.getByRole('textbox').first().inputValue(), topic('断剑行').logline, 'premise from the topic');
    });

    await step('wizard: the story setup edits and removes draft entries, unifies a name and then stores everything', async () => {
      const outline = page.getByTestId('outline-page');
      fake.state.pieces = [OUTLINE];
      await outline.getByRole('button', { name: '生成大纲' }).click();
      await page.getByText('大纲原文（可微调，采纳时以此为准 · 共 2 章）').waitFor();
      fake.state.plain = [JSON.stringify(DRAFT)];
      await outline.getByRole('button', { name: '采纳大纲 → 下一步：设定集' }).click();
      await page.waitForURL((u) => u.hash === '#/story-setup');
      await setup.getByText('设定集 · 断剑行').waitFor();
      const chars = setup.getByTestId('setup-character');
      await chars.nth(2).waitFor();
      expectEqual(await chars.locator('.setup-card-name').allTextContents(), ['林晚', '苏青', '赵六'], 'drafted characters');
      // Edit 苏青, remove 赵六.
      await chars.nth(1).getByRole('button', { name: '编辑' }).click();
      const editor = page.getByRole('dialog').filter({ hasText: '编辑角色' });
      await editor.getByLabel('一句话定位').fill('药谷最小的弟子');
      await editor.getByRole('button', { name: '保存' }).click();
      await editor.waitFor({ state: 'detached' });
      await chars.nth(1).getByText('药谷最小的弟子').waitFor();
      await chars.nth(2).getByRole('button', { name: '移除这条' }).click();
      expectEqual(await chars.locator('.setup-card-name').allTextContents(), ['林晚', '苏青'], 'characters after the removal');
      await shot('wizard-2-story-setup.png');
      for (const table of ['character', 'worldbuilding', 'timeline', 'chapter']) expectEqual(count(table, work.id), 0, `${table} rows before the final step`);

      await setup.getByRole('button', { name: '存入设定集 → 生成章节' }).click();
      const check = page.getByRole('dialog').filter({ hasText: '角色名和大纲对不上' });
      await check.waitFor();
      const row = check.getByTestId('name-row');
      expectEqual(await row.count(), 1, 'unmatched characters');
      await row.getByText('林晚').waitFor();
      expectEqual(await row.getByRole('combobox').inputValue(), '林夜', 'preselected outline name');
      await page.waitForTimeout(400);
      await shot('wizard-3-name-check.png');
      await check.getByRole('button', { name: '统一后生成章节' }).click();
      await page.waitForURL((u) => u.hash === '#/workspace');
      await page.getByText('已生成 2 个章节骨架').waitFor();

      const people = rows(`SELECT name, role, one_liner FROM character WHERE project_id = ${work.id} ORDER BY id`);
      expectEqual(people.map((c) => [c.name, c.role, c.one_liner]), [['林晚', '主角', '持断剑的少年'], ['苏青', '配角', '药谷最小的弟子']], 'stored characters');
      expectEqual(rows(`SELECT term FROM worldbuilding WHERE project_id = ${work.id}`).map((w) => w.term), ['引魂宗'], 'stored worldbuilding');
      expectEqual(rows(`SELECT event FROM timeline WHERE project_id = ${work.id}`).map((e) => e.event), ['师父遇害'], 'stored timeline');
      const chapters = rows(`SELECT title, volume, outline FROM chapter WHERE project_id = ${work.id} AND deleted_at IS NULL ORDER BY order_index`);
      expectEqual(
        chapters.map((c) => [c.title, c.volume, c.outline]),
        [['出山', '第一卷 风起', '林晚下山，遇见苏青'], ['夜袭', '第一卷 风起', '林晚与苏青潜入引魂宗']],
        'chapter skeletons with the unified name',
      );
    });

    await step('wizard: the bookshelf\'s "AI 帮我选题" opens the topic page, which still shows the last batch', async () => {
      await page.goto(`${base}/#/library`);
      await page.getByRole('button', { name: 'AI 帮我选题' }).click();
      await page.waitForURL((u) => u.hash === '#/topic');
      const cards = topicPage.getByTestId('topic-card');
      await cards.nth(2).waitFor();
      expectEqual(await cards.locator('.topic-card-title').allTextContents(), ['《断剑行》', '《雪中剑》', '《灯下客》'], 'cards kept');
    });

    await step('wizard: without a provider the story setup offers the settings at the chat providers and stores nothing', async () => {
      for (const p of await call('list_providers')) await call('delete_provider', { id: p.id });
      await page.goto(`${base}/#/outline`);
      const outline = page.getByTestId('outline-page');
      await outline.getByRole('button', { name: '采纳大纲 → 下一步：设定集' }).click();
      await page.waitForURL((u) => u.hash === '#/story-setup');
      const confirm = page.locator('.ant-modal-confirm').filter({ hasText: '尚未配置聊天供应商' });
      await confirm.waitFor();
      await setup.getByText('暂无设定草稿').waitFor();
      await dialogSettled(page, confirm);
      await confirm.getByRole('button', { name: '前往配置' }).click();
      await page.waitForURL((u) => u.hash === '#/settings');
      await page.locator('[data-kind="chat"].flash').waitFor();
      expectEqual(count('character', work.id), 2, 'characters after the failed draft');
    });

    await step('wizard: the story setup without a hand-over points back to the outline page', async () => {
      await page.goto(`${base}/#/story-setup`);
      await page.reload();
      await setup.getByText('请从大纲页「采纳大纲」进入设定集步骤').waitFor();
      await setup.getByRole('button', { name: '去大纲页' }).click();
      await page.waitForURL((u) => u.hash === '#/outline');
    });
  } finally {
    fake.close();
  }
}
