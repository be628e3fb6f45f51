// Browser steps of the publish guide: the rail's 发布 opens it, it shows the
// six platforms and the four steps, each 作者中心 goes to the system browser
// (never this window) and both export links lead to the export page.
// Screenshots at 1540×880 and 900×600.
import { mkdirSync } from 'node:fs';
import { openedUrls, withFileDialogs } from './fileDialogs.mjs';
import { openFromBookshelf, screenshotter, workWithShots } from './kit.mjs';

const PLATFORMS = [
  ['番茄小说', '免费 + 广告分成', '走量 · 新人友好', '按阅读时长 / 广告分成', 'FANQIE', 'https://fanqienovel.com/main/writer/'],
  ['起点中文网', '付费订阅', '男频精品 · 长线', '千字订阅 + 全勤 + 月票', 'QIDIAN', 'https://write.qq.com/'],
  ['晋江文学城', '付费订阅', '女频 · 言情', '千字订阅 + 霸王票', 'JJWXC', 'https://www.jjwxc.net/'],
  ['七猫小说', '免费 + 付费', '走量 · 大众向', '免费分成 + 全勤补贴', 'QIMAO', 'https://zuozhe.qimao.com/'],
  ['飞卢小说', '付费订阅', '爽文 · 节奏快', '千字订阅 + 打赏', 'FALOO', 'https://b.faloo.com/'],
  ['掌阅 / QQ阅读', '付费订阅', '多平台分发', '订阅分成', 'ZHANGYUE', 'https://www.zhangyue.com/'],
];
// The address the page was built with: the build's setting, else the default.
const siteOf = ([, , , , key, fallback]) => process.env[`VITE_AUTHOR_SITE_${key}`] || fallback;

/** @param {object} t what the harness shares (see harness.mjs). */
export async function publishSteps(t) {
  const { page, context, base, call, step, expectEqual, expectSoon, expectTrue, screenshotDir } = t;
  mkdirSync(screenshotDir, { recursive: true });
  const shot = screenshotter(page, screenshotDir, { parkMouse: true, fullPage: true });
  const guide = () => page.getByTestId('publish-page');
  const open = async () => {
    await page.goto(`${base}/#/publish`);
    await page.reload();
    await guide().getByRole('heading', { name: '发布助手' }).waitFor();
  };

  await step('publish: the rail\'s 发布 opens the guide with its warning, six platforms and four steps', async () => {
    await page.goto(`${base}/#/library`);
    await page.getByText('我的作品').waitFor();
    await page.locator('.rail').getByText('发布', { exact: true }).click();
    await page.waitForURL((u) => u.hash === '#/publish');
    await guide().getByRole('heading', { name: '发布助手' }).waitFor();
    expectEqual(await page.locator('.rail-entry.active .rail-label').allTextContents(), ['发布'], 'active rail entry');
    await guide().getByText('去哪发 · 怎么发 · 注意什么 —— 创作完成后的最后一公里', { exact: true }).waitFor();
    expectEqual(
      await guide().locator('.pub-warning').textContent(),
      'AI 合规提示：国内法规要求 AI 生成内容需显著标识。多数平台要求 AI 辅助创作如实声明， 纯 AI 生成或洗稿可能被判违规、封号。建议把 AI 当「助手」、自己把控立意与终稿， 导出时可开启「去 AI 痕迹」并人工通读润色。',
      'warning',
    );
    await guide().getByText('主流平台对比').waitFor();
    await guide().getByText('（政策与分成以平台官方为准）', { exact: true }).waitFor();

    const cards = guide().getByTestId('publish-platform');
    expectEqual(await cards.locator('.pub-card-name').allTextContents(), PLATFORMS.map((p) => p[0]), 'platforms in order');
    for (const [i, [name, model, audience, pay]] of PLATFORMS.entries()) {
      const card = cards.nth(i);
      expectEqual(await card.locator('.pub-badge').textContent(), model, `${name}: model`);
      expectEqual(await card.locator('.ant-tag').allTextContents(), [audience, pay], `${name}: audience and pay`);
      const free = model.includes('免费');
      const color = await card.locator('.pub-badge').evaluate((el) => getComputedStyle(el).backgroundColor);
      expectEqual(color, free ? 'rgba(45, 212, 191, 0.14)' : 'rgba(129, 140, 248, 0.16)', `${name}: badge colour`);
      expectEqual(await card.getByRole('button', { name: '作者中心' }).count(), 1, `${name}: author-site link`);
    }
    await cards.first().getByText('字节系，流量最大、门槛低，当下最热，适合新人快速起量。', { exact: true }).waitFor();

    const steps = guide().getByTestId('publish-step');
    expectEqual(await steps.locator('.pub-step-no').allTextContents(), ['1', '2', '3', '4'], 'step numbers');
    expectEqual(
      await steps.locator('.pub-step-title').allTextContents(),
      ['完善设定与正文', '导出适配格式', '注册并投稿签约', '持续更新与运营'],
      'step titles',
    );
    expectEqual(await steps.getByRole('button', { name: '去导出' }).count(), 1, 'one 去导出');
    expectEqual(await steps.nth(1).getByRole('button', { name: '去导出' }).count(), 1, '去导出 on the second step');
    await steps.nth(3).getByText('保持日更字数（多数平台要求 4000+ 字/日），关注追读与读者反馈。', { exact: true }).waitFor();
    await guide().getByText('准备好投稿了？去「导入 / 导出」按目标平台导出适配格式（标题规范 / 字数统计 / 去 AI 痕迹）。', { exact: true }).waitFor();
    await shot('publish-1540.png');
    await page.setViewportSize({ width: 900, height: 600 });
    try {
      await page.waitForTimeout(200);
      const width = await guide().evaluate((el) => el.getBoundingClientRect().width);
      expectTrue(width <= 980, `the guide is at most 980 px wide (${width})`);
      const overflow = await page.locator('.app-page').evaluate((el) => el.scrollWidth - el.clientWidth);
      expectEqual(overflow, 0, 'no sideways scrolling at 900×600');
      await shot('publish-900.png');
      await page.locator('.app-page').evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await shot('publish-900-end.png');
    } finally {
      await page.setViewportSize({ width: 1540, height: 880 });
    }
  });

  await step('publish: both export links go to the import and export page', async () => {
    for (const name of ['去导出', '前往导出']) {
      await open();
      await guide().getByRole('button', { name, exact: true }).click();
      await page.waitForURL((u) => u.hash === '#/import-export');
      await page.getByRole('heading', { name: '导入 / 导出' }).waitFor();
    }
  });

  await step('publish: in a plain browser 作者中心 opens nothing and the page stays', async () => {
    await open();
    await guide().getByRole('button', { name: '作者中心' }).first().click();
    await page.waitForTimeout(300);
    expectEqual(new URL(page.url()).hash, '#/publish', 'address');
    expectEqual(context.pages().length, 1, 'open pages');
  });

  await withFileDialogs(context);
  await step('publish: each 作者中心 hands its own address to the system browser, never this window', async () => {
    await open();
    const links = guide().getByRole('button', { name: '作者中心' });
    await links.first().hover();
    await page.getByRole('tooltip').getByText('用系统浏览器打开平台官网', { exact: true }).waitFor();
    for (let i = 0; i < PLATFORMS.length; i++) {
      await links.nth(i).click();
      await expectSoon(async () => (await openedUrls(page)).length, i + 1, `addresses opened after ${PLATFORMS[i][0]}`);
    }
    expectEqual(await openedUrls(page), PLATFORMS.map(siteOf), 'addresses in platform order');
    expectEqual(new URL(page.url()).hash, '#/publish', 'address');
    expectEqual(context.pages().length, 1, 'open pages');
  });

  await step('publish: with a product work open the guide points first to the work\'s own publish pack, at 1540×880 and 900×600', async () => {
    const { work } = await workWithShots(call, {
      title: '保温杯口播',
      content: '开场。',
      product: true,
      shots: [{ scene: '桌面', shot_type: '特写', action: '拧开杯盖', image_prompt: '保温杯特写', dialogue: '', narration: '一杯热水，一整天。' }],
    });
    await openFromBookshelf(page, base, work);
    await page.locator('.rail').getByText('发布', { exact: true }).click();
    await page.waitForURL((u) => u.hash === '#/publish');
    const notice = guide().getByTestId('publish-video-work');
    await notice
      .getByText('当前作品《保温杯口播》是带货口播作品：它的成片、封面、发布文案和分镜清单在「分镜 → 导出 → 导出发布清单」里一起导出。下面的小说平台和投稿步骤是给连载小说用的。', { exact: true })
      .waitFor();
    for (const [width, height] of [
      [1540, 880],
      [900, 600],
    ]) {
      await page.setViewportSize({ width, height });
      await shot(`publish-product-work-${width}.png`);
      const [n, w] = [await notice.boundingBox(), await guide().locator('.pub-warning').boundingBox()];
      expectTrue(n.y + n.height <= w.y, `the notice above the warning at ${width}`);
    }
    await page.setViewportSize({ width: 1540, height: 880 });
    await notice.getByRole('button', { name: '去分镜导出发布清单' }).click();
    await page.waitForURL((u) => u.hash === '#/workspace');
    await page.getByTestId('shot-card').first().or(page.getByTestId('shot-media')).first().waitFor();
    await page.getByTestId('sb-export').hover();
    await page.getByRole('menuitem', { name: /^导出发布清单/ }).waitFor();
  });

  await step('publish: 去分镜导出发布清单 on a chapter without shots says why the export waits', async () => {
    const work = await call('create_project', { input: { title: '空镜口播', summary: '', genre: '都市', status: '草稿', content_type: 'product' } });
    await call('create_chapter', { input: { project_id: work, title: '第1集', content: '开场。' } });
    await openFromBookshelf(page, base, work);
    await page.locator('.rail').getByText('发布', { exact: true }).click();
    await page.waitForURL((u) => u.hash === '#/publish');
    await guide().getByTestId('publish-video-work').getByRole('button', { name: '去分镜导出发布清单' }).click();
    await page.waitForURL((u) => u.hash === '#/workspace');
    await page
      .locator('.ant-message')
      .getByText('当前章节还没有分镜，「导出」要等有分镜后才能用：先在分镜里生成或导入分镜，再从「导出 → 导出发布清单」导出', { exact: true })
      .waitFor();
    await shot('publish-pack-without-shots.png');
  });
}
