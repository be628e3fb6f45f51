import { describe, expect, it } from 'vitest';
import {
  asDraftResult,
  chapterFilmStale,
  draftReport,
  ffmpegProgressText,
  filmButtonText,
  filmProgressText,
  taskCentreRows,
  type FilmTask,
} from './logic';

const film = (id: number, status: string, updated_at: string, extra: Partial<FilmTask> = {}): FilmTask => ({
  id,
  project_id: 1,
  chapter_id: 2,
  status,
  updated_at,
  created_at: updated_at,
  error: null,
  result_path: status === 'done' ? `storyboard_films/1/2/film_${id}.mp4` : null,
  ...extra,
});
const clip = (id: number, status: string, updated_at: string, kind = 'video', shot_id = 1) => ({ id, kind, status, updated_at, shot_id });

describe('film progress and button texts', () => {
  it.each([
    [{ phase: 'mux', current: 2, total: 3 }, '合成分镜 2/3'],
    [{ phase: 'concat', current: 3, total: 3 }, '拼接成片中…'],
    [{ phase: 'done', current: 3, total: 3 }, '即将完成…'],
    [{ phase: 'cover' }, null],
    [null, null],
  ])('%j → %s', (event, want) => expect(filmProgressText(event)).toBe(want));

  it('falls back for a download event without message', () => {
    expect(ffmpegProgressText({ message: '下载 ffmpeg 42%' })).toBe('下载 ffmpeg 42%');
    expect(ffmpegProgressText({})).toBe('处理 ffmpeg…');
  });

  it.each([
    ['list', null, false, '生成本章成片'],
    ['studio', null, false, '生成成片'],
    ['list', null, true, '后台成片中…'],
    ['studio', '合成分镜 1/3', true, '合成分镜 1/3'],
    ['studio', '', false, '成片中…'],
  ] as const)('%s running=%j marked=%s → %s', (layout, running, marked, want) => expect(filmButtonText(layout, running, marked)).toBe(want));
});

describe('stale film', () => {
  it.each([
    ['no film at all', [], [clip(1, 'done', '2026-01-02 00:00:00')], false],
    ['a clip after the film', [film(1, 'done', '2026-01-01 10:00:00')], [clip(1, 'done', '2026-01-01 10:00:01')], true],
    ['a clip before the film', [film(1, 'done', '2026-01-01 10:00:00')], [clip(1, 'done', '2026-01-01 09:59:59')], false],
    // A failed newer build does not count: the newest done film is the reference.
    ['a failed build after the clip', [film(2, 'failed', '2026-01-03 00:00:00'), film(1, 'done', '2026-01-01 10:00:00')], [clip(1, 'done', '2026-01-02 00:00:00')], true],
    ['dubbing after the film', [film(1, 'done', '2026-01-01 10:00:00')], [clip(1, 'done', '2026-01-02 00:00:00', 'tts')], false],
  ])('%s', (_, films, media, want) => expect(chapterFilmStale(films, media)).toBe(want));
});

describe('task centre rows', () => {
  const shots = [
    { id: 7, shot_no: 1 },
    { id: 8, shot_no: 2 },
  ];
  const media = [clip(1, 'done', '2026-01-01 10:00:02', 'image', 7), clip(2, 'failed', '2026-01-01 10:00:05', 'video', 8), clip(3, 'running', '2026-01-01 10:00:01', 'tts', 99)];
  const films = [film(4, 'done', '2026-01-01 10:00:09'), film(5, 'failed', '2026-01-01 10:00:00', { error: 'ffmpeg 失败' })];

  it('lists every task newest first with its type, owner and label', () => {
    const rows = taskCentreRows(media, films, shots, 'list');
    expect(rows.map((r) => [r.type, r.owner, r.statusLabel])).toEqual([
      ['成片', '本章', '已完成'],
      ['视频', '镜2', '失败'],
      ['出图', '镜1', '已完成'],
      ['配音', '镜#99', '生成中'],
      ['成片', '本章', '失败'],
    ]);
    expect(rows[4].error).toBe('ffmpeg 失败');
    expect(rows[1].shotId).toBe(8);
  });

  it('labels done tasks "完成" in the studio', () => {
    expect(taskCentreRows(media, films, shots, 'studio').filter((r) => r.status === 'done').map((r) => r.statusLabel)).toEqual(['完成', '完成']);
  });
});

describe('draft report', () => {
  const result = asDraftResult({ draftName: '墨川书坊_ch2', included: 2, total: 3, warnings: ['镜3 缺配音'], draftPath: '/d/墨川书坊_ch2' });

  it('adds the skipped hint and the note only in full form', () => {
    const full = draftReport(result, true);
    expect(full.included).toBe('已纳入 2/3 个分镜（未出图的已跳过，出完再导会覆盖更新）');
    expect(full.note).not.toBeNull();
    const short = draftReport(result, false);
    expect([short.name, short.included, short.path, short.note]).toEqual(['草稿名：墨川书坊_ch2', '已纳入 2/3 个分镜', '位置：/d/墨川书坊_ch2', null]);
    expect(draftReport({ ...result, included: 3 }, true).included).toBe('已纳入 3/3 个分镜');
  });
});
