// Browser steps of the workspace's storyboard view (studio and list layouts,
// shot editing, adding, deleting and reordering shots, a long chapter), run by
// run.mjs against their own program. Stored shots are read back from app.db.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { pickSelectOption } from './harness.mjs';
import { inEachLook, openFromBookshelf } from './kit.mjs';

export async function storyboardSteps(t) {
  const { page, base, call, step, expectEqual, expectSoon, expectTrue, dataHome, screenshotDir } = t;
  mkdirSync(screenshotDir, { recursive: true });
  const db = join(dataHome, 'com.scrivane.app', 'app.db');
  const rows = (q) => {
    const out = execFileSync('sqlite3', ['-readonly', '-json', db, q], { encoding: 'utf8' }).trim();
    return out ? JSON.parse(out) : [];
  };
  const stored = (chapter) =>
    rows(`SELECT id, shot_no, scene, shot_type, dialogue, narration FROM storyboard_shot WHERE chapter_id = ${Number(chapter)} AND deleted_at IS NULL ORDER BY order_index, id`);
  const storedIds = (chapter) => stored(chapter).map((s) => s.id);
  const until = async (what, fn, ms = 5000) => {
    const end = Date.now() + ms;
    let last;
    while (Date.now() < end) {
      last = fn();
      if (last === true) return;
      await page.waitForTimeout(50);
    }
    throw new Error(`${what} did not happen (last: ${JSON.stringify(last)})`);
  };
  const shoot = async (name) => {
    const path = join(screenshotDir, name);
    await page.screenshot({ path });
    console.log(`     screenshot: ${path}`);
  };

  const work = await call('create_project', { input: { title: '雨夜行', summary: '少年夜行', genre: '玄幻', status: '连载中' } });
  const chapter = await call('create_chapter', { input: { project_id: work, title: '第1章 雨夜', content: '林夜推开门，雨落在青石镇。' } });
  const long = await call('create_chapter', { input: { project_id: work, title: '第2章 长夜', content: '长夜漫漫。' } });
  for (const [name, role] of [
    ['林夜', '主角'],
    ['苏晚', ''],
  ]) {
    await call('create_character', { input: { project_id: work, name, role, one_liner: name === '苏晚' ? '镇上的医女' : '' } });
  }
  await call('save_storyboard_from_draft', {
    projectId: work,
    chapterId: chapter,
    replace: true,
    shots: [
      { scene: '青石镇街口', shot_type: '远景', action: '雨夜长街', narration: '那一夜，雨下得很大。', characters: [] },
      { scene: '医馆门口', shot_type: '中景', action: '林夜推门', dialogue: '有人吗？', speaker: '林夜', characters: ['林夜'] },
      { scene: '医馆内', shot_type: '近景', action: '苏晚抬头', dialogue: '进来吧。', speaker: '苏晚', characters: ['苏晚', '林夜'] },
    ],
  });
  const many = Array.from({ length: 500 }, (_, i) => ({
    scene: `场景${i + 1}`,
    shot_type: '中景',
    action: `第${i + 1}镜的动作`,
    narration: '夜很长，风很冷。',
    characters: ['林夜'],
  }));
  await call('save_storyboard_from_draft', { projectId: work, chapterId: long, replace: true, shots: many });

  const editor = page.getByTestId('shot-editor');
  const tiles = page.getByTestId('timeline-tile');
  const tile = (id) => page.locator(`[data-testid="timeline-tile"][data-shot-id="${id}"]`);
  const cards = page.getByTestId('shot-card');
  const card = (id) => page.locator(`[data-testid="shot-card"][data-shot-id="${id}"]`);
  const segment = (label) => page.locator('.ant-segmented-item', { hasText: label });
  const pickOption = (combobox, label) => pickSelectOption(page, combobox, label);
  const chapterSelect = () => page.locator('.ws-main-head .ant-select').first().getByRole('combobox');
  const openWork = async () => {
    await openFromBookshelf(page, base, work);
  };
  // A failed step leaves the page on the bookshelf; the next one comes back.
  const inBoard = async (layout) => {
    if (new URL(page.url()).hash !== '#/workspace') await openWork();
    await toStoryboard(layout);
  };
  const confirmDelete = async () => {
    const pop = page.locator('.ant-popconfirm:visible');
    await pop.waitFor();
    await pop.locator('.ant-btn-dangerous').click();
  };
  const toStoryboard = async (layout) => {
    await segment('分镜').click();
    await segment(layout).click();
    await page.getByTestId(layout === '编排' ? 'storyboard-studio' : 'storyboard-list').waitFor();
  };
  // Screenshots of the layout in each look, named storyboard-NAME-WIDTH[-dark].png; `fits()` at 900 wide.
  const shootLooks = (layout, name, looks, fits) =>
    inEachLook(page, looks, async (theme, w) => {
      await page.reload();
      await toStoryboard(layout);
      await shoot(`storyboard-${name}-${w}${theme === 'dark' ? '-dark' : ''}.png`);
      if (w === 900) await fits();
    });

  await step('storyboard: the 分镜 view opens the studio with the characters, the first shot and the timeline', async () => {
    await openWork();
    await toStoryboard('编排');
    await editor.getByText('片段 1').waitFor();
    expectEqual(await tiles.count(), 3, 'timeline tiles');
    await page.getByTestId('timeline').getByText('已完成 0 / 3').waitFor();
    const people = page.getByTestId('character-column');
    await people.getByText('林夜').waitFor();
    await people.getByText('镇上的医女').waitFor();
    // A novel shows the story fields and no stock row.
    await editor.getByText('说话人').waitFor();
    expectEqual(await editor.getByText('画面类型').count(), 0, 'no visual kind for a novel');
    expectEqual(await editor.getByLabel('场景 / 地点').inputValue(), '青石镇街口', 'scene of shot 1');
  });

  await step('storyboard: studio edits are stored, survive a reload, and stay with their own shot', async () => {
    const [s1, s2] = storedIds(chapter);
    const scene = editor.getByLabel('场景 / 地点');
    await scene.fill('青石镇北门');
    // Switching shots right after typing still stores the text on the shot it belongs to.
    await tile(s2).click();
    await editor.getByText('片段 2').waitFor();
    await until('scene stored', () => stored(chapter)[0].scene === '青石镇北门' || stored(chapter)[0].scene);
    expectEqual(await editor.getByLabel('场景 / 地点').inputValue(), '医馆门口', 'scene of shot 2');
    await pickOption(editor.getByLabel('景别'), '特写');
    await until('shot type stored', () => stored(chapter)[1].shot_type === '特写' || stored(chapter)[1].shot_type);
    await editor.getByLabel('旁白 / 字幕').fill('门轴吱呀一声。');
    await editor.getByLabel('对白').click();
    await until('narration stored', () => stored(chapter)[1].narration === '门轴吱呀一声。' || stored(chapter)[1].narration);
    // Other fields keep their stored values.
    expectEqual(stored(chapter)[1].dialogue, '有人吗？', 'dialogue kept');

    // A reload brings back the chapter in the view and layout it was shown in.
    await page.reload();
    await page.getByTestId('storyboard-studio').waitFor();
    await tile(s2).click();
    await editor.getByText('片段 2').waitFor();
    expectEqual(await editor.getByLabel('旁白 / 字幕').inputValue(), '门轴吱呀一声。', 'narration after reload');
    await tile(s1).click();
    expectEqual(await editor.getByLabel('场景 / 地点').inputValue(), '青石镇北门', 'scene after reload');
    // The speaker's row stands out.
    await tile(s2).click();
    await page.locator('.sb-person.speaking', { hasText: '林夜' }).waitFor();
  });

  await step('storyboard: a reload keeps the open chapter, the storyboard view and its layout', async () => {
    await inBoard('列表');
    await pickOption(chapterSelect(), '第2章 长夜');
    await card(storedIds(long)[0]).waitFor();
    await page.reload();
    await page.getByTestId('storyboard-list').waitFor();
    await card(storedIds(long)[0]).waitFor();
    expectEqual(await card(storedIds(chapter)[0]).count(), 0, 'the list shows chapter 2 again, not chapter 1');
    await pickOption(chapterSelect(), '第1章 雨夜');
    await card(storedIds(chapter)[0]).waitFor();
    await segment('正文').click();
    await page.reload();
    await page.locator('.ant-segmented-item-selected', { hasText: '正文' }).waitFor();
    const text = page.getByTestId('chapter-text');
    await text.waitFor();
    await expectSoon(() => text.inputValue(), '林夜推开门，雨落在青石镇。', 'the chapter open before the reload');
    expectEqual(await page.getByTestId('storyboard-list').count(), 0, 'the text view comes back as the text view');
    await toStoryboard('编排');
    await tile(storedIds(chapter)[0]).waitFor();
  });

  await step('storyboard: the studio adds a shot at the end, drags the last tile to the front and deletes', async () => {
    await inBoard('编排');
    const before = storedIds(chapter);
    await page.getByTestId('timeline-add').click();
    await editor.getByText('片段 4').waitFor();
    await until('four shots', () => stored(chapter).length === 4 || stored(chapter).length);
    const added = storedIds(chapter)[3];
    expectEqual(storedIds(chapter), [...before, added], 'the new shot is last');
    await editor.getByText('4 / 4').waitFor();

    await tile(added).dragTo(tile(before[0]));
    const want = [added, ...before];
    await until('order stored', () => JSON.stringify(storedIds(chapter)) === JSON.stringify(want) || storedIds(chapter));
    const shown = await tiles.evaluateAll((els) => els.map((e) => Number(e.dataset.shotId)));
    expectEqual(shown, want, 'tiles in the new order');

    // Deleting the first shot makes the new first one current.
    await tile(added).click();
    await editor.getByText('1 / 4').waitFor();
    await editor.getByRole('button', { name: '删除本镜' }).click();
    await confirmDelete();
    await until('deleted', () => stored(chapter).length === 3 || stored(chapter).length);
    expectEqual(storedIds(chapter), before, 'order after the deletion');
    await editor.getByText('片段 1').waitFor();
    await editor.getByText('1 / 3').waitFor();
  });

  await step('storyboard: screenshots of the studio at 1540×880 and 900×600, light and dark', async () => {
    await inBoard('编排');
    const looks = [
      ['light', 1540, 880],
      ['light', 900, 600],
      ['dark', 900, 600],
      ['dark', 1540, 880],
    ];
    await shootLooks('编排', 'studio', looks, async () => {
      // Nothing of the editor or the timeline is cut off at the small size.
      const box = await page.getByTestId('timeline').boundingBox();
      expectTrue(box && box.y + box.height <= 600 + 1, `timeline inside the window (${JSON.stringify(box)})`);
    });
  });

  await step('storyboard: the list layout edits, moves, adds and deletes shots', async () => {
    await inBoard('列表');
    await cards.first().waitFor();
    expectEqual(await cards.count(), 3, 'cards');
    await page.getByText('共 3 镜').waitFor();
    const [s1, s2, s3] = storedIds(chapter);
    const first = card(s1);
    await first.getByPlaceholder('对白').fill('风好大。');
    await first.getByPlaceholder('场景 / 地点').click();
    await until('dialogue stored', () => stored(chapter)[0].dialogue === '风好大。' || stored(chapter)[0].dialogue);
    await pickOption(card(s3).getByLabel('景别'), '全景');
    await until('shot type stored', () => stored(chapter)[2].shot_type === '全景' || stored(chapter)[2].shot_type);

    // The ends offer no move past them.
    expectEqual(await first.getByLabel('上移').count(), 0, 'no move up on the first card');
    expectEqual(await card(s3).getByLabel('下移').count(), 0, 'no move down on the last card');
    await first.getByLabel('下移').click();
    await until('moved', () => JSON.stringify(storedIds(chapter)) === JSON.stringify([s2, s1, s3]) || storedIds(chapter));

    await page.getByTestId('sb-add').click();
    await until('added', () => stored(chapter).length === 4 || stored(chapter).length);
    await page.getByText('共 4 镜').waitFor();
    const added = storedIds(chapter)[3];
    await card(added).getByLabel('删除').click();
    await confirmDelete();
    await until('deleted', () => stored(chapter).length === 3 || stored(chapter).length);
    await page.getByText('共 3 镜').waitFor();

    await page.reload();
    await toStoryboard('列表');
    expectEqual(await card(s1).getByPlaceholder('对白').inputValue(), '风好大。', 'dialogue after reload');
    const order = await cards.evaluateAll((els) => els.map((e) => Number(e.dataset.shotId)));
    expectEqual(order, [s2, s1, s3], 'card order after reload');
  });

  await step('storyboard: screenshots of the list at 1540×880 and 900×600, dark and light', async () => {
    await inBoard('列表');
    const looks = [
      ['dark', 1540, 880],
      ['light', 1540, 880],
      ['light', 900, 600],
    ];
    await shootLooks('列表', 'list', looks, async () => {
      const tools = await page.getByTestId('sb-toolbar').boundingBox();
      expectTrue(tools && tools.x + tools.width <= 900 + 1, `toolbar inside the window (${JSON.stringify(tools)})`);
    });
  });

  await step('storyboard: at 900×600 the chapter title shows whole, the studio keeps its media buttons in view, and Escape leaves focus mode', async () => {
    await page.setViewportSize({ width: 900, height: 600 });
    try {
      await inBoard('列表');
      const title = page.locator('.ws-main-head .editor-title');
      const whole = () => title.evaluate((el) => el.scrollWidth <= el.clientWidth + 1 && el.value.length > 0);
      await expectSoon(whole, true, 'the list layout shows the whole chapter title');
      await shoot('storyboard-small-list.png');
      await toStoryboard('编排');
      await expectSoon(whole, true, 'the studio shows the whole chapter title');
      const media = page.getByTestId('shot-media');
      await media.locator('.sb-media-big').first().waitFor();
      const inView = () =>
        media.evaluate((col) => {
          const box = col.getBoundingClientRect();
          const buttons = [...col.querySelectorAll('.sb-media-big')];
          return buttons.length > 0 && buttons.every((b) => b.getBoundingClientRect().bottom <= Math.min(box.bottom, window.innerHeight) + 1);
        });
      await expectSoon(inView, true, 'the media buttons are in view without scrolling');
      await shoot('storyboard-small-studio.png');
      await segment('正文').click();
      await page.getByTestId('chapter-sidebar').waitFor();
      await page.getByRole('button', { name: '专注模式' }).click();
      await page.getByTestId('chapter-sidebar').waitFor({ state: 'detached' });
      await page.getByTestId('chapter-text').click();
      await page.keyboard.press('Escape');
      await page.getByTestId('chapter-sidebar').waitFor();
    } finally {
      await page.setViewportSize({ width: 1540, height: 880 });
    }
  });

  await step('storyboard: a 500-shot chapter opens at once in both layouts and scrolls smoothly', async () => {
    await inBoard('列表');
    let t0 = Date.now();
    await pickOption(chapterSelect(), '第2章 长夜');
    await page.getByText('共 500 镜').waitFor();
    await cards.first().waitFor();
    const listOpen = Date.now() - t0;
    const built = await cards.count();
    expectTrue(built < 60, `only cards near the view are built (${built})`);
    // A fast scroll to the end; the frames meanwhile stay short, and the cards where it rests are built after.
    const frames = await page.evaluate(async () => {
      const el = document.querySelector('[data-testid="shot-list"]');
      const frames = [];
      let last = performance.now();
      // A fast wheel: 600 px a frame, to the end.
      for (let i = 0; i < 400 && el.scrollTop + el.clientHeight < el.scrollHeight - 1; i++) {
        el.scrollTop += 600;
        await new Promise((r) => requestAnimationFrame(r));
        const now = performance.now();
        frames.push(now - last);
        last = now;
      }
      return frames;
    });
    await page.locator('[data-testid="shot-card"]', { hasText: '' }).last().waitFor();
    await card(storedIds(long).at(-1)).waitFor();
    t0 = Date.now();
    await segment('编排').click();
    await editor.waitFor();
    await page.getByTestId('timeline').getByText('已完成 0 / 500').waitFor();
    const studioOpen = Date.now() - t0;
    expectEqual(await tiles.count(), 500, 'tiles');
    const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? 0;
    const early = median(frames.slice(0, 20));
    const late = median(frames.slice(-20));
    console.log(
      `     500 shots: list ${listOpen} ms, studio ${studioOpen} ms; scroll ${frames.length} frames, median ${Math.round(median(frames))} ms, ` +
        `first ${Math.round(early)} ms, last ${Math.round(late)} ms, longest ${Math.round(Math.max(...frames))} ms`,
    );
    expectTrue(listOpen < 3000 && studioOpen < 3000, 'both layouts open within 3 s');
    // A flung list builds no cards on the way: its frames cost what a scroll of built cards costs.
    expectTrue(median(frames) < 60, `scroll frames stay short (median ${Math.round(median(frames))} ms)`);
    // The cards already built cost nothing while scrolling on: frames at the end are not longer than at the start.
    expectTrue(late < 3 * early + 100, `scroll frames stay as short at the end (${Math.round(early)} → ${Math.round(late)} ms)`);
    await shoot('storyboard-studio-500.png');
  });
}
