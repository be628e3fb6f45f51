import { describe, expect, it } from 'vitest';
import { mediaAddress } from '../../../api/platform';
import type { SetFields } from '../../../lib/fields';
import type { StoryboardShot } from '../../../api/types';
import { batchReport, batchStoppedReport, batchTargets, refDialogReducer, refImageFileName, styleChanged, voiceFailText, type RefDialog, type RefDialogAction } from '../characters/logic';
import {
  chapterMediaPlan,
  chapterMediaPlanLines,
  asVideoPreview,
  audioDurationText,
  audioImportAlert,
  audioShotDescription,
  chapterMediaReport,
  clipRequest,
  filmIsStale,
  initialPanel,
  isImageFile,
  panelReducer,
  panelTabStatus,
  shotsDone,
  linkNextNote,
  unreadableCount,
  videoBusy,
  videoButtonText,
  voiceLabel,
  voiceSummary,
  type MediaTask,
  type PanelAction,
  type PanelState,
  type ShotMedia,
} from './logic';

const task = (status: string, extra: Partial<MediaTask> = {}): MediaTask => ({ id: 1, status, updated_at: '2026-01-01 10:00:00', ...extra });
const preview = (extra: object = {}) =>
  asVideoPreview({ has_first_frame: true, prompt: 'p', duration: 5, next_shot_id: 8, next_shot_has_image: true, supports_last_frame: true, ...extra });

describe('isImageFile', () => {
  it.each([
    ['storyboard_videos/1/2/shot.PNG', true],
    ['a/b.jpeg', true],
    ['a/b.mp4', false],
    ['a/clip', false],
    ['a/.png', false],
    ['a.png/clip', false],
    ['', false],
  ])('%s → %s', (path, want) => expect(isImageFile(path)).toBe(want));
});

describe('the video panel', () => {
  it('is busy while submitting, while a phase runs, or while the latest task is unfinished', () => {
    expect(videoBusy(true, '', undefined)).toBe(true);
    expect(videoBusy(false, 'running', task('done'))).toBe(true);
    expect(videoBusy(false, '', task('pending'))).toBe(true);
    expect(videoBusy(false, 'done', task('done'))).toBe(false);
    expect(videoBusy(false, 'cancelled', task('cancelled'))).toBe(false);
  });
  it('names its main button by the state', () => {
    expect(videoButtonText(true, 'submit', undefined, false)).toBe('提交中…');
    expect(videoButtonText(true, 'running', undefined, false)).toBe('生成中…');
    expect(videoButtonText(false, '', task('failed'), true)).toBe('重试');
    expect(videoButtonText(false, '', task('done'), true)).toBe('重新生成视频');
    expect(videoButtonText(false, '', undefined, false)).toBe('生成视频');
  });
  it('sends a long take only when its target goes beyond the duration', () => {
    const p = preview();
    const choice = { mode: 'motion' as const, prompt: '  运镜  ', duration: 10, longTarget: 10, linkNext: true };
    expect(clipRequest(choice, p)).toEqual({ kind: 'single', promptOverride: '运镜', durationOverride: 10, lastFrameShotId: 8 });
    expect(clipRequest({ ...choice, longTarget: 15 }, p)).toEqual({ kind: 'long', targetSecs: 15 });
    expect(clipRequest({ ...choice, prompt: ' ', linkNext: false, longTarget: 0 }, p)).toEqual({
      kind: 'single',
      promptOverride: undefined,
      durationOverride: 10,
      lastFrameShotId: null,
    });
    expect(clipRequest({ ...choice, mode: 'still' }, p)).toEqual({ kind: 'still', duration: 10 });
  });
  it('links to the next shot only where it can, and says why not', () => {
    expect(clipRequest({ mode: 'motion', prompt: '', duration: 5, longTarget: 0, linkNext: true }, preview({ next_shot_id: null })).kind).toBe('single');
    expect(
      (clipRequest({ mode: 'motion', prompt: '', duration: 5, longTarget: 0, linkNext: true }, preview({ next_shot_has_image: false })) as { lastFrameShotId: number | null })
        .lastFrameShotId,
    ).toBeNull();
    expect(linkNextNote(preview({ supports_last_frame: false }))).toBe('当前视频供应商不支持首尾帧（可换火山方舟 / 海螺 / 智谱）');
    expect(linkNextNote(preview({ next_shot_id: null }))).toBe('本章最后一镜，没有下一镜可衔接');
    expect(linkNextNote(preview({ next_shot_has_image: false }))).toBe('下一镜还没出图，先给它出图才能作尾帧');
  });
});

describe('chapter media job summaries', () => {
  it.each([
    ['video', 0, 0, true, 0, 'info', '已停止全章视频生成（已完成的镜头保留，其余镜头未处理）'],
    ['audio', 2, 1, true, 1, 'info', '已停止全章配音生成；已跳过 2 个已有自导入的配音的镜头（如需重新生成请勾选覆盖，或在该镜单独生成）'],
    ['audio', 3, 0, false, 0, 'warning', '本章可生成配音的镜头都已有自导入的配音，3 个已全部跳过，没有生成新配音。如需重新生成请勾选「同时覆盖我导入的配音」，或在该镜单独生成'],
    ['video', 0, 3, false, 0, 'success', '全章视频生成完成'],
    ['audio', 0, 5, false, 0, 'success', '全章配音生成完成'],
    ['video', 0, 3, false, 1, 'success', '全章视频生成完成（失败镜可单独重试）'],
    ['audio', 0, 3, false, 2, 'success', '全章配音生成完成（失败镜可单独重试）'],
    ['video', 1, 2, false, 0, 'success', '全章视频生成完成；已跳过 1 个已有自导入或静图成片的视频的镜头（如需重新生成请勾选覆盖，或在该镜单独生成）'],
    ['video', 1, 2, false, 1, 'success', '全章视频生成完成（失败镜可单独重试）；已跳过 1 个已有自导入或静图成片的视频的镜头（如需重新生成请勾选覆盖，或在该镜单独生成）'],
  ] as const)('%s skipped %i attempted %i stopped %s failed %i', (kind, skipped, attempted, stopped, failed, level, text) => {
    expect(chapterMediaReport(kind, skipped, attempted, stopped, failed)).toMatchObject({ level, text });
  });
});

describe('voices', () => {
  const catalogue = [
    { id: 'v-m', label: '青年男声', gender: 'male' },
    { id: 'v-f', label: '温柔女声', gender: 'female' },
  ];
  it('labels ids by the catalogue, the AI marker and unknown ids as they are', () => {
    expect(voiceLabel(' ', catalogue)).toBe('');
    expect(voiceLabel('__ai__', catalogue)).toBe('🤖 由 AI 决定');
    expect(voiceLabel('v-m', catalogue)).toBe('青年男声（男）');
    expect(voiceLabel('v-f', catalogue)).toBe('温柔女声（女）');
    expect(voiceLabel('custom-9', catalogue)).toBe('custom-9');
  });

  const people = [
    { name: '林夏', voice_id: '' },
    { name: '周毅', voice_id: 'v-m' },
  ];
  const shot = (extra: object): StoryboardShot => ({ id: 1, characters: [], dialogue: '', narration: '', speaker: '', ...extra });
  it.each([
    ['the speaker without a voice falls to the next character that has one', shot({ speaker: '林夏', characters: ['林夏', '周毅'], dialogue: '走吧' }), 'v-f', { label: '周毅 · 青年男声（男）', warn: false }],
    ['dialogue with voiceless characters warns despite a narrator', shot({ characters: [' 林夏 ', ''], dialogue: '嗯' }), 'v-f', { label: '角色未设音色：林夏', warn: true, jumpTo: 'bible' }],
    ['narration without characters takes the narrator', shot({ narration: '夜深了' }), 'v-f', { label: '旁白默认 · 温柔女声（女）', warn: false }],
    ['nothing set leads to the dubbing settings', shot({ narration: '夜深了' }), '', { label: '未设音色（将用供应商默认）', warn: true, jumpTo: 'tts' }],
  ])('%s', (_, s, narrator, want) => expect(voiceSummary(s, people, narrator, catalogue)).toEqual(want));
  it('puts a product voice before the narrator', () => {
    expect(voiceSummary(shot({ narration: 'x' }), people, 'v-f', catalogue, 'v-m').label).toBe('商品音色 · 青年男声（男）');
  });
});

describe('own-audio import', () => {
  it.each([
    [65_300, '1:05.3'],
    [59_950, '60.0 秒'],
    [1_200, '1.2 秒'],
    [600_000, '10:00.0'],
  ])('%i ms → %s', (ms, text) => expect(audioDurationText(ms)).toBe(text));
  it('compares files with shots and counts unreadable files among those that land', () => {
    const probes = [
      { path: 'a', ok: true, duration_ms: 1000 },
      { path: 'b', ok: false, error: '不支持' },
      { path: 'c', ok: false },
    ];
    expect(unreadableCount(['a', 'b', 'c'], probes, 2)).toBe(1);
    expect(audioImportAlert(3, 3, 1)).toEqual({ type: 'warning', text: '3 个音频与 3 个镜头数量一致，但有 1 个文件无法读取，导入时将失败' });
    expect(audioImportAlert(3, 3, 0).type).toBe('success');
    expect(audioImportAlert(4, 3, 0).text).toBe('选了 4 个音频，本章只有 3 个镜头：多出的 1 个将被忽略');
    expect(audioImportAlert(2, 3, 0).text).toBe('选了 2 个音频，本章有 3 个镜头：只导入前 2 个镜头，后面的镜头不变');
    expect(audioImportAlert(1, 0, 0).type).toBe('error');
  });
  it('describes a shot by its narration first, cut to 24 characters', () => {
    expect(audioShotDescription({ id: 1, narration: '', dialogue: ' 你 好\n 啊 ', action: 'x' })).toBe('你 好 啊');
    expect(audioShotDescription({ id: 1, narration: '字'.repeat(30) })).toBe(`${'字'.repeat(24)}…`);
    expect(audioShotDescription({ id: 1 })).toBe('（无文字描述）');
  });
});

describe('media addresses', () => {
  it('go through the headless channel with its token, or the media scheme of the web view', () => {
    const http = { protocol: 'http:', origin: 'http://127.0.0.1:4100' };
    expect(mediaAddress('/home/u/.local/share/com.scrivane.app/', 'storyboard_videos/1/分镜 1.mp4', http, 't k')).toBe(
      'http://127.0.0.1:4100/__scrivane/media/home/u/.local/share/com.scrivane.app/storyboard_videos/1/%E5%88%86%E9%95%9C%201.mp4?token=t%20k',
    );
    expect(mediaAddress('/data', 'storyboard_audios/a#b.mp3', { protocol: 'scrivane:', origin: 'scrivane://app' }, '')).toBe(
      'scrivane-media://localhost/data/storyboard_audios/a%23b.mp3',
    );
  });
});

describe('the studio film and the character assets', () => {
  it('calls a film stale when a clip finished after it', () => {
    const film = { updated_at: '2026-01-02 10:00:00' };
    expect(filmIsStale(film, [task('done', { kind: 'video', updated_at: '2026-01-02 10:00:01' })])).toBe(true);
    expect(filmIsStale(film, [task('done', { kind: 'tts', updated_at: '2026-01-03 00:00:00' }), task('failed', { kind: 'video', updated_at: '2026-01-03' })])).toBe(false);
    expect(filmIsStale(null, [task('done', { kind: 'video' })])).toBe(false);
  });
  it('names saved portraits and reports the batch', () => {
    expect(refImageFileName('', 'character_refs/1/a.JPG')).toBe('角色_参考图.jpg');
    expect(refImageFileName('林夏', 'character_refs/1/a')).toBe('林夏_参考图.png');
    const c = (id: number, ref: string | null) => ({ id, name: `c${id}`, ref_image_path: ref }) as never;
    expect(batchTargets([c(1, 'x.png'), c(2, null), c(3, ' ')]).map((x: { id: number }) => x.id)).toEqual([2, 3]);
    expect(batchReport(1, ['c2（超时）', 'c3（拒绝）'])).toEqual({ level: 'warning', text: '完成 1 个，失败 2 个：c2（超时）；c3（拒绝）' });
    expect(batchReport(2, [])).toEqual({ level: 'success', text: '参考图补全完成：共 2 个' });
    expect(batchReport(0, [])).toBeNull();
    // A stopped batch never reads as complete, even with nothing made.
    expect(batchStoppedReport(0, [])).toEqual({ level: 'info', text: '参考图补全已停止：已生成 0 个' });
    expect(batchStoppedReport(1, ['c2（超时）'])).toEqual({ level: 'warning', text: '参考图补全已停止：已生成 1 个，失败 1 个：c2（超时）' });
    expect(styleChanged('  傲娇 ', '傲娇')).toBe(false);
    expect(styleChanged('气声', '')).toBe(true);
  });
});

describe('the chapter video and dubbing question', () => {
  it('splits the shots by their newest finished task of the kind and names what is redone', () => {
    const task = (id: number, shot_id: number, kind: string, provider_id: number | null, status = 'done') => ({
      id, shot_id, kind, provider_id, status, result_path: `f${id}`, updated_at: '',
    });
    const tasks = [
      task(1, 2, 'video', 7),
      task(2, 3, 'video', 7),
      task(3, 3, 'video', null), // own clip, newer
      task(4, 4, 'video', null),
      task(5, 4, 'video', 7), // generated, newer
      task(6, 1, 'tts', 7),
      task(7, 1, 'video', 7, 'failed'),
    ];
    const shots = [1, 2, 3, 4].map((id) => ({ id, shot_no: id }));
    const plan = chapterMediaPlan(shots, tasks, 'video');
    expect(plan).toEqual({ fresh: [1], redone: [2, 4], own: [3] });
    expect(chapterMediaPlanLines(plan, 'video', false)).toEqual([
      '共生成视频 3 镜，每镜一次图生视频（按时长计费）。',
      '新生成：镜 1',
      '重做（已有 AI 视频）：镜 2、4；新的设为当前，旧的仍在任务记录里',
      '跳过（自导入视频）：镜 3',
    ]);
    expect(chapterMediaPlan(shots, tasks, 'tts')).toEqual({ fresh: [2, 3, 4], redone: [1], own: [] });
  });
});

describe('the studio column', () => {
  type Action = PanelAction | SetFields<PanelState>;
  const media = (forShot: number, videoStatus = '', audioStatus = ''): ShotMedia => ({ forShot, picture: null, clip: null, audio: null, videoStatus, audioStatus });
  const run = (...actions: Action[]) => actions.reduce(panelReducer, initialPanel(1, 'image'));

  it('shows a queued tag only for what was queued', () => {
    const cases: Array<[string, Action[], string, string]> = [
      ['a shot never drawn', [], 'pending', ''],
      ['a shot whose drawing waits', [{ type: 'set', fields: { records: { kind: 'image', tasks: [task('pending')] } } }], 'pending', 'pending'],
      ['a shot being drawn', [{ type: 'set', fields: { records: { kind: 'image', tasks: [task('running')] } } }], 'pending', 'running'],
      ['an earlier drawing that failed', [{ type: 'set', fields: { records: { kind: 'image', tasks: [task('failed')] } } }], 'pending', ''],
      ['video tasks still listed after a switch', [{ type: 'set', fields: { records: { kind: 'video', tasks: [task('pending')] } } }], 'pending', ''],
      ['a failed shot', [], 'failed', 'failed'],
      ['a queued clip', [{ type: 'set', fields: { tab: 'video' } }, { type: 'media', media: media(1, 'pending'), imageGen: false }], 'pending', 'pending'],
      ['no clip yet', [{ type: 'set', fields: { tab: 'video' } }, { type: 'media', media: media(1), imageGen: false }], 'pending', ''],
      ["another shot's media", [{ type: 'set', fields: { tab: 'audio' } }, { type: 'media', media: media(1, '', 'failed'), imageGen: false }, { type: 'shot', id: 2 }], 'done', ''],
    ];
    for (const [what, actions, shotStatus, shown] of cases) expect(panelTabStatus(run(...actions), shotStatus), what).toBe(shown);
  });

  it('starts a new shot idle and follows a running clip once per shot', () => {
    let s = run({ type: 'set', fields: { busy: { phase: 'submit', clip: true } } }, { type: 'media', media: media(1, 'running'), imageGen: true });
    expect(s.tab).toBe('video');
    s = panelReducer(panelReducer(s, { type: 'set', fields: { tab: 'image' } }), { type: 'media', media: media(1, 'running'), imageGen: true });
    expect(s.tab).toBe('image');
    s = panelReducer(s, { type: 'shot', id: 2 });
    expect(s).toMatchObject({ shotId: 2, busy: null, media: null });
    // A read that comes back for the shot left behind changes nothing.
    expect(panelReducer(s, { type: 'media', media: media(1), imageGen: true })).toBe(s);
  });

  it("keeps a clip's busy through the picture's end and a newer import's mark", () => {
    let s = run({ type: 'set', fields: { busy: { phase: 'submit', clip: true } } }, { type: 'picture busy', on: false });
    expect(s.busy).toEqual({ phase: 'submit', clip: true });
    s = run({ type: 'picture busy', on: true }, { type: 'phase', phase: 'running' }, { type: 'picture busy', on: false });
    expect(s.busy).toBeNull();
    s = run({ type: 'importing', kind: 'image', shotId: 1 }, { type: 'importing', kind: 'image', shotId: 2 }, { type: 'imported', kind: 'image', shotId: 1 });
    expect(s.importing.image).toBe(2);
  });
});

describe('voiceFailText', () => {
  it.each([
    ['请求超时: 服务迟迟没有回应', 'AI 推荐音色失败：请求超时: 服务迟迟没有回应'],
    ['AI 推荐音色失败：模型没有回复音色，音色未改动；请重试或换模型', 'AI 推荐音色失败：模型没有回复音色，音色未改动；请重试或换模型'],
  ])('%s', (error, shown) => expect(voiceFailText(error)).toBe(shown));
});

describe('refDialogReducer', () => {
  const editing: RefDialog = { loading: false, prompt: '林夏，短发' };
  it.each<[string, RefDialog, RefDialogAction, RefDialog]>([
    ['opening asks afresh', editing, { type: 'open' }, { loading: true, prompt: '' }],
    ['a new art style asks again and keeps the text meanwhile', editing, { type: 'refresh' }, { loading: true, prompt: '林夏，短发' }],
    ['a prompt replaces the text', { loading: true, prompt: '旧' }, { type: 'loaded', prompt: '新' }, { loading: false, prompt: '新' }],
    ['a stopped or failed ask leaves the text to edit', { loading: true, prompt: '旧' }, { type: 'loaded', prompt: null }, { loading: false, prompt: '旧' }],
    ['a reply after closing does not reopen the dialog', null, { type: 'loaded', prompt: '迟到' }, null],
    ['an edit of a closed dialog stays closed', null, { type: 'edit', prompt: 'x' }, null],
    ['closing', editing, { type: 'close' }, null],
  ])('%s', (_, before, action, after) => expect(refDialogReducer(before, action)).toEqual(after));
});

describe('shotsDone', () => {
  const shots = [
    { id: 1, status: 'done', image_path: 'a.png' },
    { id: 2, status: 'pending', image_path: null },
    { id: 3, status: 'done', image_path: null },
  ];
  it.each([
    ['a drawing work counts finished pictures only', new Map([[2, 'c.mp4']]), true, 1],
    ['a filmed work counts clips too', new Map([[2, 'c.mp4']]), false, 2],
    ['a filmed work with every shot clipped', new Map([[1, 'a.mp4'], [2, 'b.mp4'], [3, 'c.mp4']]), false, 3],
  ] as const)('%s', (_, clips, draws, n) => expect(shotsDone(shots, clips, draws)).toBe(n));
});
