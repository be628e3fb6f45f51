import { describe as group, expect, it } from 'vitest';
import type { Project, VariantFilmStatus } from '../../../api/types';
import {
  capAdvice,
  combinations,
  describe,
  dialogReducer,
  dimensions,
  displayedState,
  emptyForm,
  fingerprint,
  formFromParams,
  initialDialog,
  musicNames,
  seedFromWords,
  SEED_MAX,
  staleTexts,
  uniqueNames,
  type ComboContext,
  type VariantForm,
  type VariantParams,
} from './logic';

const shots = [{ id: 11 }, { id: 12 }, { id: 13 }];
const ctx: ComboContext = {
  shots,
  musicNames: new Map([
    ['bgm/a.mp3', '甲'],
    ['bgm/b.mp3', '乙'],
  ]),
  styles: [
    { value: 'classic', label: '经典' },
    { value: 'yellow', label: '黄字' },
  ],
};
const form = (f: Partial<VariantForm>): VariantForm => ({ ...emptyForm(0.3), ...f });
const total = (f: VariantForm) => dimensions(f, ctx).reduce((t, d) => t * d.count, 1);

group('combinations', () => {
  it('multiplies the ticked options and advises which dimension to cut above the cap', () => {
    const f = form({ bgmFiles: ['bgm/a.mp3', 'bgm/b.mp3'], subStyles: ['classic', 'yellow'], transitions: ['fade', 'fadeblack', 'none'] });
    expect(total(f)).toBe(12);
    const over = { ...f, transitions: [...f.transitions, 'wipeleft'] };
    expect(total(over)).toBe(16);
    expect(capAdvice(dimensions(over, ctx))).toContain('把转场从 4 个减到 3 个（→ 12）');
    expect(capAdvice([{ name: '背景音乐', count: 13 }])).toBe('组合数 13 超过上限 12：可以把背景音乐从 13 个减到 12 个（→ 12）');
    expect(capAdvice([{ name: '字幕', count: 5 }, { name: '转场', count: 5 }, { name: '背景音乐', count: 1 }])).toBe(
      '组合数 25 超过上限 12：可以把字幕从 5 个减到 2 个（→ 10），或把转场从 5 个减到 2 个（→ 10）',
    );
    expect(capAdvice([{ name: '字幕', count: 4 }, { name: '转场', count: 4 }, { name: '背景音乐', count: 4 }])).toBe(
      '组合数 64 超过上限 12：请同时减少几个维度的勾选',
    );
  });

  it.each([
    ['nothing ticked', form({}), [{ params: { version: 1 }, name: '默认参数' }]],
    ['a length alone means fade', form({ transitionSecs: [0.5] }), [{ params: { version: 1, transition: { name: 'fade', secs: 0.5 } }, name: '叠化0.5s' }]],
    ['a custom volume alone', form({ volumeMode: 'custom', volume: 0.45 }), [{ params: { version: 1, bgm: { volume: 0.45 } }, name: 'BGM音量0.45' }]],
    [
      'volume on every music option but none',
      form({ bgmInherit: true, bgmNone: true, volumeMode: 'custom', volume: 0.5 }),
      [
        { params: { version: 1, bgm: { mode: 'inherit', volume: 0.5 } }, name: 'BGM-作品' },
        { params: { version: 1, bgm: { mode: 'none' } }, name: '无BGM' },
      ],
    ],
    [
      'hard cut ignores lengths, subtitles off and a style',
      form({ subOff: true, subStyles: ['yellow'], transitions: ['none'], transitionSecs: [0.8] }),
      [
        { params: { version: 1, subtitle: { burn: false }, transition: { name: 'none' } }, name: '字幕关 · 硬切' },
        { params: { version: 1, subtitle: { burn: true, style: 'yellow' }, transition: { name: 'none' } }, name: '字幕-黄字 · 硬切' },
      ],
    ],
  ])('%s', (_, f, expected) => {
    expect(combinations(f, ctx)).toEqual(expected);
  });

  it('names the opening shot and numbers shuffle seeds, each with a seed', () => {
    let n = 100;
    const list = combinations(form({ opening: 12, shuffle: [11, 13], seeds: 2 }), ctx, () => n++);
    expect(list.map((c) => [c.name, c.seed])).toEqual([
      ['开场第2镜 · 乱序#1', 100],
      ['开场第2镜 · 乱序#2', 101],
    ]);
    expect(list[0].params).toEqual({ version: 1, opening_shot_id: 12, shuffle_shot_ids: [11, 13] });
    expect(combinations(form({ opening: 99, seeds: 3 }), ctx).map((c) => c.name)).toEqual(['开场已删除镜头（id99）']);
  });

  it('draws seeds within 53 bits', () => {
    expect(seedFromWords(0, 0)).toBe(0);
    expect(seedFromWords(0xffffffff, 0xffffffff)).toBe(SEED_MAX);
    expect(seedFromWords(0x200001, 5)).toBe(2 ** 32 + 5);
  });
});

group('duplicates and names', () => {
  const fp = { projectVolume: 0.3, subtitleBurn: true, subtitleStyle: 'classic' };
  it.each<[string, VariantParams, VariantParams, boolean]>([
    ['a volume equal to the work volume', { version: 1, bgm: { mode: 'inherit', volume: 0.3 } }, { version: 1 }, true],
    ['a different volume', { version: 1, bgm: { volume: 0.5 } }, { version: 1 }, false],
    ['the global style spelled out', { version: 1, subtitle: { burn: true, style: ' Classic ' } }, { version: 1, subtitle: { burn: true } }, true],
    ['style ignored with subtitles off', { version: 1, subtitle: { burn: false, style: 'yellow' } }, { version: 1, subtitle: { burn: false } }, true],
    ['default transition', { version: 1, transition: { name: 'fade', secs: 0.3 } }, { version: 1 }, true],
    ['volume ignored without music', { version: 1, bgm: { mode: 'none', volume: 0.9 } }, { version: 1, bgm: { mode: 'none' } }, true],
    ['another file', { version: 1, bgm: { mode: 'file', path: 'a' } }, { version: 1, bgm: { mode: 'file', path: 'b' } }, false],
  ])('%s', (_, a, b, same) => {
    expect(fingerprint(a, fp) === fingerprint(b, fp)).toBe(same);
  });

  it('never treats shuffled or damaged parameters as duplicates', () => {
    expect(fingerprint({ version: 1, shuffle_shot_ids: [1] }, fp)).toBeNull();
    expect(fingerprint(null, fp)).toBeNull();
  });

  it('suffixes clashing names and cuts long ones before the suffix', () => {
    const long = '长'.repeat(45);
    expect(uniqueNames(['甲', '甲', ' 甲 ', '', long, long], ['甲 (2)'])).toEqual(['甲', '甲 (3)', '甲 (4)', '变体', '长'.repeat(40), `${'长'.repeat(36)} (2)`]);
  });
});

group('descriptions and the form', () => {
  it('describes each parameter in the user’s words', () => {
    const rows = describe(
      { version: 1, bgm: { mode: 'file', path: 'bgm/a.mp3', origin: 'project', volume: 0.25 }, subtitle: { style: 'yellow' }, transition: { name: 'slideleft', secs: 1 }, opening_shot_id: 13, shuffle_shot_ids: [11, 99] },
      42,
      ctx,
    );
    expect(rows.map((r) => r.value)).toEqual(['甲（原沿用作品 BGM） · 音量 0.25', '黄字（开关沿用全局）', '左滑 1.0s', '第 3 镜', '第 1 镜、已删除镜头（id 99）', '42']);
    expect(describe({ version: 1, bgm: { mode: 'none', volume: 0.5 }, subtitle: { burn: true } }, 7, ctx).map((r) => r.value)).toEqual([
      '不要',
      '开（样式沿用全局）',
      '叠化 0.3s',
      '不指定',
      '不乱序',
      '（无乱序，不起作用）',
    ]);
  });

  it('numbers imported music by base name and keeps other names', () => {
    const names = musicNames([
      { path: 'bgm/1712_2.mp3', name: '', is_project_bgm: false },
      { path: 'bgm/1712.mp3', name: '', is_project_bgm: false },
      { path: 'bgm/雨声.wav', name: '', is_project_bgm: false },
      { path: 'bgm/99.mp3', name: '', is_project_bgm: true },
    ]);
    expect([...names.entries()]).toEqual(
      expect.arrayContaining([
        ['bgm/1712.mp3', '音乐1'],
        ['bgm/1712_2.mp3', '音乐2'],
        ['bgm/雨声.wav', '雨声'],
        ['bgm/99.mp3', '作品BGM'],
      ]),
    );
  });

  it('fills the form back so the same combination comes out, dropping deleted shots', () => {
    const params: VariantParams = { version: 1, bgm: { mode: 'file', path: 'bgm/a.mp3', volume: 0.4 }, subtitle: { burn: false }, transition: { name: 'wipeleft', secs: 0.8 }, opening_shot_id: 12, shuffle_shot_ids: [11, 77] };
    const { form: f, dropped } = formFromParams(params, shots, emptyForm(0.3));
    expect(dropped).toBe(1);
    expect(combinations(f, ctx, () => 1)[0].params).toEqual({ ...params, shuffle_shot_ids: [11] });
  });
});

group('displayed state', () => {
  const row = (r: Partial<VariantFilmStatus>): VariantFilmStatus => ({
    variant: { id: 1, project_id: 1, chapter_id: 1, name: 'v', params: {}, seed: 0, created_at: '', updated_at: '' },
    latest: null,
    latest_done: null,
    queue_state: 'idle',
    stale: null,
    ...r,
  });
  const task = (status: string, error: string | null = null) => ({ id: 1, project_id: 1, chapter_id: 1, status, result_path: 'f.mp4', error, created_at: '', updated_at: '' });
  it.each<[string, Partial<VariantFilmStatus>, boolean, string]>([
    ['never rendered', {}, false, 'idle'],
    ['just sent', {}, true, 'queued'],
    ['queue wins over the task', { queue_state: 'running', latest: task('done') }, false, 'running'],
    ['done and current', { latest: task('done'), stale: false }, false, 'done'],
    ['done but stale', { latest: task('done'), stale: true }, false, 'stale'],
    ['cancelled', { latest: task('failed', '已取消') }, false, 'cancelled'],
    ['failed', { latest: task('failed', '应用已退出，渲染未完成') }, false, 'failed'],
  ])('%s', (_, r, inflight, state) => {
    expect(displayedState(row(r), inflight)).toBe(state);
  });

  it('lists the first two changes and counts the rest', () => {
    expect(staleTexts(row({ stale_changes: ['转场', '背景音乐', '第 1 镜的画面'] })).short).toBe('变了：转场；背景音乐 等 3 项');
  });
});

group('the dialog state', () => {
  const variant = (id: number): VariantFilmStatus => ({
    variant: { id, project_id: 1, chapter_id: 1, name: `v${id}`, params: {}, seed: 0, created_at: '', updated_at: '' },
    latest: null,
    latest_done: null,
    queue_state: 'idle',
    stale: null,
  });

  it('drops the choices of variants that left the list and keeps the arrays that lost none', () => {
    let s = dialogReducer(initialDialog(), { type: 'rows', rows: [variant(1), variant(2), variant(3)] });
    s = dialogReducer(dialogReducer(s, { type: 'set', fields: { selected: [1, 3] } }), { type: 'compare', ids: [2, 3] });
    expect(s.tab).toBe('compare');
    const kept = s.selected;
    s = dialogReducer(s, { type: 'rows', rows: [variant(1), variant(3)] });
    expect([s.selected, s.compareIds]).toEqual([[1, 3], [3]]);
    expect(s.selected).toBe(kept);
    expect(dialogReducer({ ...s, listError: 'x' }, { type: 'rows', rows: [] }).listError).toBeNull();
  });

  it("follows the work's music volume only while the form says so, and starts afresh after a batch", () => {
    const project = { bgm_volume: 0.7 } as Project;
    expect(dialogReducer(initialDialog(), { type: 'project', project }).form.volume).toBe(0.7);
    const custom = dialogReducer(initialDialog(), { type: 'set', fields: { form: { ...emptyForm(), volumeMode: 'custom', volume: 0.2 } } });
    expect(dialogReducer(custom, { type: 'project', project }).form.volume).toBe(0.2);
    const after = dialogReducer(dialogReducer({ ...custom, tab: 'create' }, { type: 'project', project }), { type: 'created' });
    expect([after.tab, after.form.volumeMode, after.form.volume]).toEqual(['queue', 'project', 0.7]);
  });
});
