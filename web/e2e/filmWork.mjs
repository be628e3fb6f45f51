// A work whose chapter is ready for films: shots with short test clips made
// by ffmpeg (lavfi), optional dubbing, imported through the back end as a
// user's own media would be.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { openFromBookshelf, workWithShots } from './kit.mjs';

export const hasFfmpeg = (() => {
  try {
    execFileSync('ffmpeg', ['-version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

const ffmpeg = (args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { stdio: 'ignore' });

/** A clip of `secs` seconds; `size` "WxH" (vertical by default), a colour source per index so frames differ. */
export function makeClip(path, { secs = 1, size = '360x640', index = 0 } = {}) {
  const src = index % 2 === 0 ? `testsrc2=size=${size}:rate=25` : `smptebars=size=${size}:rate=25`;
  ffmpeg(['-f', 'lavfi', '-i', `${src}:duration=${secs}`, '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', path]);
  return path;
}

/** A sine tone of `secs` seconds as WAV. */
export function makeTone(path, { secs = 1, freq = 440 } = {}) {
  ffmpeg(['-f', 'lavfi', '-i', `sine=frequency=${freq}:duration=${secs}`, '-ac', '1', '-ar', '24000', path]);
  return path;
}

/**
 * Creates a work with one chapter of `scenes.length` shots, each with an own
 * clip (and a tone when `dub`), and returns {work, chapter, shotIds}.
 */
export async function makeFilmWork(call, dataHome, { title = '成片测试', scenes = ['雨夜街头', '咖啡店门口', '吧台特写'], clipSecs = 1, size = '360x640', dub = false, product = false } = {}) {
  const { work, chapter, shotIds } = await workWithShots(call, {
    title,
    product,
    content: scenes.join('。'),
    shots: scenes.map((scene) => ({
      scene,
      shot_type: '中景',
      action: `${scene}的动作`,
      image_prompt: `${scene}，竖屏`,
      dialogue: `${scene}的对白`,
      narration: '',
    })),
  });
  const dir = join(dataHome, 'film-src', String(work));
  mkdirSync(dir, { recursive: true });
  for (const [i, id] of shotIds.entries()) {
    await call('import_shot_video', { shotId: id, srcPath: makeClip(join(dir, `clip${i}.mp4`), { secs: clipSecs, size, index: i }) });
    if (dub) await call('import_shot_audio', { shotId: id, srcPath: makeTone(join(dir, `tone${i}.wav`), { secs: clipSecs, freq: 330 + 110 * i }) });
  }
  return { work, chapter, shotIds };
}

/** Opens the work's storyboard view in the given layout ("列表" or "编排"). */
export async function openStoryboard(page, base, work, layout) {
  await openFromBookshelf(page, base, work);
  await page.getByText('分镜', { exact: true }).first().click();
  await page.getByText(layout, { exact: true }).click();
  if (layout === '列表') await page.getByTestId('shot-card').first().waitFor();
  else await page.getByTestId('shot-media').waitFor();
}

/** A video or audio element's length once it has read its metadata; rejects when the player fails. */
export const mediaDuration = (element) =>
  element.evaluate(
    (m) =>
      new Promise((resolve, reject) => {
        if (m.readyState >= 1) return resolve(m.duration);
        m.addEventListener('loadedmetadata', () => resolve(m.duration), { once: true });
        m.addEventListener('error', () => reject(new Error(`the player failed: ${m.error?.code} ${m.currentSrc}`)), { once: true });
      }),
  );
