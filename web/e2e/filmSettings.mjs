// The film settings of a work: the art style picker with its lock, the film's
// fit mode and subtitle controls, the cover dialog from preview to an
// exported PNG, and the publish pack written into a chosen folder, checked
// against what the back end stored or wrote.
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { png } from './fakeImage.mjs';
import { answerDialogs, lastDialog, withFileDialogs } from './fileDialogs.mjs';
import { hasFfmpeg, makeFilmWork, openStoryboard } from './filmWork.mjs';
import { clickMenuItem, dialogSettled, pickSelectOption } from './harness.mjs';

const FIRST_PRESET = '韩漫 · 写实身材 + 动漫脸（防真人误判）';
const GUOMAN = '精致国漫 / 2.5D 半写实';
const PHOTOREAL = '仿真人 / 实拍写真（需审核宽松供应商）';

export async function filmSettingsSteps({ page, context, base, call, step, expectEqual, expectSoon, expectTrue, dataHome, screenshotDir, settingOnce }) {
  mkdirSync(screenshotDir, { recursive: true });
  const shoot = async (name) => {
    const path = join(screenshotDir, name);
    await page.screenshot({ path });
    console.log(`     screenshot: ${path}`);
  };
  const toast = (text, timeout = 15_000) => page.locator('.ant-message').getByText(text, { exact: true }).first().waitFor({ timeout });
  const until = async (what, fn, ms = 5000) => {
    const end = Date.now() + ms;
    let last;
    while (Date.now() < end) {
      last = await fn();
      if (last === true) return;
      await page.waitForTimeout(100);
    }
    throw new Error(`${what} did not happen (last: ${JSON.stringify(last)})`);
  };
  if (!hasFfmpeg) {
    await step('film settings: skipped without ffmpeg on this machine', async () => {});
    return;
  }
  await withFileDialogs(context);
  const { work, chapter } = await makeFilmWork(call, dataHome, { title: '成片设置' });
  const picker = () => page.getByTestId('art-style-picker').first();
  const artStyle = async () => (await call('get_project', { id: work })).art_style ?? '';

  await step('art style: an empty style shows the first preset; a chosen preset is stored', async () => {
    await openStoryboard(page, base, work, '列表');
    await picker().getByText(FIRST_PRESET, { exact: true }).waitFor();
    expectEqual(await artStyle(), '', 'showing the first preset stores nothing');
    await picker().getByText('画风为项目级：选一次，整部作品的分镜出图 + 设定集角色图都统一用它。').waitFor();
    await pickSelectOption(page, picker().getByRole('combobox', { name: '画风预设' }), GUOMAN);
    await toast(`画风已设为「${GUOMAN}」（全片 + 设定集统一）`);
    const stored = await artStyle();
    expectTrue(stored.startsWith('精致国漫风、2.5D 半写实 CG'), `the preset's prompt is stored (${stored.slice(0, 20)})`);
    expectEqual(await picker().getByLabel('画风', { exact: true }).inputValue(), stored, 'the field holds the stored prompt');
    await shoot('film-art-style.png');
  });

  await step('art style: a work with images is locked until forced; photoreal shows the block note', async () => {
    const character = await call('create_character', { input: { project_id: work, name: '林夏', role: '主角' } });
    const ref = join(dataHome, 'ref.png');
    writeFileSync(ref, png([200, 120, 80], 90, 160, 3));
    await call('import_character_ref_image', { characterId: character, srcPath: ref });
    await openStoryboard(page, base, work, '编排');
    const note = picker().getByTestId('art-style-note');
    await note.getByText(/^🔒 本作品已生成图片，画风已锁定/).waitFor();
    expectEqual(await note.getAttribute('data-tone'), 'warning', 'the lock is a warning');
    expectTrue(await picker().getByRole('combobox', { name: '画风预设' }).isDisabled(), 'the presets are locked');
    await picker().getByRole('button', { name: '强制修改' }).click();
    const ask = page.locator('.ant-modal-confirm').filter({ hasText: '强制修改画风？' });
    await ask.getByText('本作品已生成图片。修改画风后，新出的图会与已有图片风格不一致。建议改完后重新出图，或先清空旧图。确定要解锁修改吗？').waitFor();
    await dialogSettled(page, ask);
    await ask.getByRole('button', { name: '解锁修改' }).click();
    await toast('已解锁画风修改，记得改后重新出图保持一致');
    await pickSelectOption(page, picker().getByRole('combobox', { name: '画风预设' }), `${PHOTOREAL} ⛔`);
    await toast(`画风已设为「${PHOTOREAL}」（全片 + 设定集统一）`);
    await note.getByText('⛔ 真人风，火山图生视频会拦，需用审核宽松的生图/视频供应商', { exact: true }).waitFor();
    expectEqual(await note.getAttribute('data-tone'), 'danger', 'the block note is in the danger colour');
    expectTrue((await artStyle()).startsWith('真实人像摄影、实拍照片'), 'photoreal is stored');
    await shoot('film-art-style-locked.png');
  });

  await step('art style: the story bible and its reference-image dialog carry the picker', async () => {
    await page.locator('.rail').getByText('设定集', { exact: true }).click();
    await page.waitForURL((u) => u.hash === '#/story-bible');
    await picker().getByRole('button', { name: '强制修改' }).waitFor();
    await page.getByTestId('ref-image-box').getByRole('button', { name: '重新生成' }).click();
    const dialog = page.getByRole('dialog', { name: '生成「林夏」参考图' });
    const inDialog = dialog.getByTestId('art-style-picker');
    await inDialog.getByRole('button', { name: '强制修改' }).waitFor();
    await expectSoon(async () => (await dialog.getByLabel('出图提示词').inputValue()).length > 0, true, 'the prompt preview arrived');
    await page.waitForTimeout(400); // the dialog's opening animation
    await shoot('film-art-style-ref-dialog.png');
    await dialog.getByRole('button', { name: '取消' }).click();
  });

  await step('film settings: the fit mode and the subtitle switch and style are written', async () => {
    await openStoryboard(page, base, work, '列表');
    const filmButton = page.getByTestId('sb-toolbar').getByRole('button', { name: '生成本章成片' });
    await filmButton.click();
    const ask = page.locator('.ant-modal').filter({ hasText: '生成本章成片' });
    const fit = ask.getByTestId('film-fit-mode');
    await fit.getByText('完整显示 + 模糊背景（推荐）', { exact: true }).waitFor();
    await pickSelectOption(page, fit.getByRole('combobox', { name: '画幅适配' }), '裁切铺满');
    expectEqual(await settingOnce('film_fit_mode', 'crop'), 'crop', 'the fit mode is stored');

    const before = await call('get_film_subtitle_options', { projectId: work });
    const subs = ask.getByTestId('film-subtitles');
    await subs.getByText(/^此类作品默认关闭。字幕取自每镜对白/).waitFor();
    expectTrue(await subs.getByRole('combobox', { name: '字幕样式' }).isDisabled(), 'the style waits for burning');
    await subs.getByRole('switch', { name: '烧录字幕' }).click();
    await until('burning is stored', async () => (await call('get_film_subtitle_options', { projectId: work })).burn === true);
    expectEqual(await settingOnce(before.burn_key, 'on'), 'on', 'the switch is stored per content type');
    const other = before.styles.find((s) => s.value !== before.style);
    await pickSelectOption(page, subs.getByRole('combobox', { name: '字幕样式' }), other.label);
    await until('the style is stored', async () => (await call('get_film_subtitle_options', { projectId: work })).style === other.value);
    await shoot('film-settings.png');
    await dialogSettled(page, ask);
    await ask.getByRole('button', { name: '取消' }).click();
  });

  await step('cover: the preview appears, a four-line title is refused, the export is a 1080×1920 PNG', async () => {
    await openStoryboard(page, base, work, '列表');
    await page.getByTestId('sb-toolbar').getByRole('button', { name: '导出' }).click();
    await clickMenuItem(page, page.getByRole('menuitem', { name: '导出封面 (.png)…' }));
    const dialog = page.getByRole('dialog', { name: '导出封面' });
    await dialog.getByText('第 1 镜 · 雨夜街头的对白（视频帧）', { exact: true }).waitFor();
    await dialog.getByText(/^本镜视频 \d+\.\d\d 秒，可填 0–\d+\.\d\d；留空取中点，填到片尾取最后一帧$/).waitFor();
    expectEqual(await dialog.getByLabel('标题').inputValue(), '成片设置', 'the title starts as the work title');
    await dialog.getByText('点「生成预览」查看效果').waitFor();
    // Beyond the clip: sent as the clip's length, which still gives the last frame.
    await dialog.getByLabel('取帧时刻').fill('9');
    await dialog.getByRole('button', { name: '生成预览' }).click();
    const img = dialog.getByTestId('cover-preview').getByRole('img', { name: '封面预览' });
    await img.waitFor({ timeout: 30_000 });
    const box = await dialog.getByTestId('cover-preview').boundingBox();
    expectEqual([Math.round(box.width), Math.round(box.height)], [216, 384], 'the preview box');
    const natural = await img.evaluate((i) => [i.naturalWidth, i.naturalHeight]);
    expectEqual(natural, [1080, 1920], 'the preview is the full cover');
    await shoot('film-cover.png');

    const long = '雨夜里她推开那扇门看见了十年前失踪的哥哥站在吧台后面冲她微笑然后';
    let refusal = '';
    try {
      await call('generate_film_cover', { req: { project_id: work, source: 'shot', title: long, style: 'top' } });
    } catch (e) {
      refusal = JSON.parse(String(e.message).replace(/^generate_film_cover: /, '')).message.replace(/^参数无效: /, '');
    }
    expectTrue(/^标题太长：按「.+」排需要约 \d+ 行，封面最多 3 行/.test(refusal), `the back end refuses four lines or more (${refusal})`);
    await dialog.getByLabel('标题').fill(long);
    await dialog.getByText('点「生成预览」查看效果').waitFor();
    await dialog.getByRole('button', { name: '生成预览' }).click();
    await page.locator('.ant-message').getByText(refusal, { exact: true }).waitFor({ timeout: 30_000 });
    expectTrue(await dialog.getByRole('button', { name: '另存为…' }).isDisabled(), 'nothing to save after a refusal');

    // A change while the cover is made drops the late result.
    await dialog.getByLabel('标题').fill('雨夜');
    await dialog.getByRole('button', { name: '生成预览' }).click();
    await dialog.getByLabel('标题').fill('雨夜重逢');
    await toast('生成期间改了选项，请重新生成预览', 30_000);
    await dialog.getByText('点「生成预览」查看效果').waitFor();
    await dialog.getByRole('button', { name: '生成预览' }).click();
    await img.waitFor({ timeout: 30_000 });
    const dest = join(dataHome, 'cover-out.png');
    await answerDialogs(page, dest);
    await dialog.getByRole('button', { name: '另存为…' }).click();
    await toast('封面已导出');
    const last = await page.evaluate(() => window.__e2eLastDialog);
    expectEqual(last.options.defaultPath, '封面.png', 'proposed name');
    const bytes = readFileSync(dest);
    expectEqual(bytes.subarray(12, 16).toString('latin1'), 'IHDR', 'a PNG header');
    expectEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [1080, 1920], 'the exported cover size');
    await dialog.locator('.ant-modal-footer').getByRole('button', { name: '关闭' }).click();
  });

  await step('publish pack: refused without a film, then written into the chosen folder with the cover and the counts', async () => {
    const dest = join(dataHome, 'pack-out');
    mkdirSync(dest, { recursive: true });
    await openStoryboard(page, base, work, '列表');
    const open = async () => {
      await page.getByTestId('sb-toolbar').getByRole('button', { name: '导出' }).click();
      await clickMenuItem(page, page.getByRole('menuitem', { name: '导出发布清单（成片 + 封面 + 发布说明）…' }));
    };
    await open();
    const dialog = page.getByRole('dialog', { name: '导出发布清单' });
    await dialogSettled(page, dialog);
    await dialog.getByText('只读取本机已有的数据并拷贝文件，不联网、不调用 AI。').waitFor();
    // Without a film the export is refused and the dialog stays.
    await answerDialogs(page, dest);
    await dialog.getByRole('button', { name: '选择文件夹并导出…' }).click();
    await toast('本章还没有成片，请先生成本章成片再导出发布清单');
    expectEqual((await lastDialog(page)).options.title, '选择发布清单的导出位置（会在里面新建一个文件夹）', 'the folder dialog');
    expectEqual(readdirSync(dest), [], 'nothing written without a film');

    await call('generate_chapter_film', { projectId: work, chapterId: chapter });
    await answerDialogs(page, dest);
    await dialog.getByRole('button', { name: '选择文件夹并导出…' }).click();
    await toast('发布清单已导出', 60_000);
    const [folder] = readdirSync(dest);
    expectTrue(/^成片设置_发布清单_\d{8}-\d{6}$/.test(folder ?? ''), `the pack folder (${folder})`);
    expectEqual(readdirSync(join(dest, folder)).sort(), ['分镜清单.csv', '发布说明.md', '封面.png', '成片.mp4'].sort(), 'the pack files');
    expectTrue(statSync(join(dest, folder, '成片.mp4')).size > 1000, 'the film copy');
    const csv = readFileSync(join(dest, folder, '分镜清单.csv'));
    expectEqual(csv.subarray(0, 3).toString('hex'), 'efbbbf', 'the shot list starts with a byte-order mark');
    await expectSoon(() => dialog.getByTestId('pack-dir').textContent(), join(dest, folder), 'the result names the folder');
    expectEqual(await dialog.getByTestId('pack-files').textContent(), '成片.mp4、封面.png、发布说明.md、分镜清单.csv', 'the files');
    expectEqual(
      await dialog.getByTestId('pack-summary').textContent(),
      'AI 参与汇总：进入成片的镜头 3 个，其中 0 个至少有一类内容判定为 AI 生成（逐镜明细见发布说明.md 与分镜清单.csv）',
      'the summary',
    );
    const rows = await dialog.locator('.ant-table-tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)));
    expectEqual(rows, [['文案（旁白 / 对白）', '0', '3', '0', '0'], ['画面（图 / 视频）', '0', '3', '0', '0'], ['配音', '0', '0', '3', '0']], 'the counts table');
    await dialog.getByText('各平台对 AI 生成内容可能有标注要求，请按平台规则自行确认。').waitFor();
    await shoot('publish-pack.png');
    // A second pack in the same folder; a cancelled dialog writes nothing.
    await answerDialogs(page, null);
    await dialog.getByRole('button', { name: '再导出一份…' }).click();
    await page.waitForTimeout(300);
    expectEqual(readdirSync(dest).length, 1, 'a cancelled dialog writes nothing');
    await dialog.locator('.ant-modal-footer').getByRole('button', { name: '关闭' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await open();
    await dialogSettled(page, dialog);
    await dialog.getByRole('button', { name: '选择文件夹并导出…' }).waitFor();
    expectEqual(await dialog.getByTestId('pack-result').count(), 0, 'a new opening starts without the last result');
    await dialog.locator('.ant-modal-footer').getByRole('button', { name: '关闭' }).click();
  });
}
