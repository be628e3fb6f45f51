import { describe, expect, it } from 'vitest';
import {
  cleanNames,
  currentAfterDelete,
  doneCount,
  dragShot,
  fieldSwitches,
  keepCurrent,
  moveShot,
  nextShotPlace,
  patchShot,
  shotInput,
  type Shot,
} from './logic';

function shot(id: number, extra: Partial<Shot> = {}): Shot {
  return {
    id,
    project_id: 7,
    chapter_id: 9,
    shot_no: id,
    order_index: id - 1,
    scene: '',
    shot_type: '',
    characters: [],
    action: '',
    dialogue: '',
    narration: '',
    emotion: '',
    camera: '',
    image_prompt: '',
    negative_prompt: '',
    notes: '',
    image_path: null,
    status: 'pending',
    updated_at: '',
    ...extra,
  };
}

const ids = (list: readonly Shot[] | null) => list?.map((s) => s.id) ?? null;

describe('shotInput', () => {
  const s = shot(3, { scene: '街口', angle: undefined, video_prompt: '慢推', characters: ['林夜'] });

  it('sends every field of the shot with the changes on top, absent ones as empty texts', () => {
    const input = shotInput(s, { action: '回头' });
    expect(input).toMatchObject({ project_id: 7, chapter_id: 9, shot_no: 3, order_index: 2, scene: '街口', action: '回头', angle: '' });
    expect(input.characters).toEqual(['林夜']);
    expect(input.video_prompt).toBe('慢推');
  });

  it('leaves the video prompt out unless it changed when asked to', () => {
    expect('video_prompt' in shotInput(s, { scene: '桥上' }, false)).toBe(false);
    expect(shotInput(s, { video_prompt: '' }, false).video_prompt).toBe('');
  });
});

describe('order', () => {
  const list = [shot(1), shot(2), shot(3), shot(4)];

  it.each([
    [0, -1, null],
    [3, 1, null],
    [0, 1, [2, 1, 3, 4]],
    [3, -1, [1, 2, 4, 3]],
  ] as const)('moving shot %i by %i', (i, dir, want) => {
    expect(ids(moveShot(list, i, dir))).toEqual(want);
  });

  it.each([
    [3, 0, [4, 1, 2, 3]],
    [0, 2, [2, 3, 1, 4]],
    [1, 1, null],
    [1, 9, null],
  ] as const)('dragging tile %i onto %i', (from, to, want) => {
    expect(ids(dragShot(list, from, to))).toEqual(want);
  });

  it('puts a new shot after the greatest order and number, first one at 0 and 1', () => {
    expect(nextShotPlace([])).toEqual({ order_index: 0, shot_no: 1 });
    expect(nextShotPlace([shot(1, { order_index: 5, shot_no: 2 }), shot(2, { order_index: 1, shot_no: 8 })])).toEqual({
      order_index: 6,
      shot_no: 9,
    });
  });
});

describe('current shot', () => {
  const list = [shot(1), shot(2), shot(3)];

  it('stays while listed, else the first or none', () => {
    expect(keepCurrent(list, 2)).toBe(2);
    expect(keepCurrent(list, 99)).toBe(1);
    expect(keepCurrent(list, null)).toBe(1);
    expect(keepCurrent([], 2)).toBeNull();
  });

  it('after deleting: the one before, the new first, or none', () => {
    expect(currentAfterDelete(list, 3)).toBe(2);
    expect(currentAfterDelete(list, 1)).toBe(2);
    expect(currentAfterDelete([shot(5)], 5)).toBeNull();
  });
});

it('patches one shot and keeps the others as they were', () => {
  const list = [shot(1), shot(2)];
  const next = patchShot(list, 2, { scene: '雨夜' });
  expect(next[0]).toBe(list[0]);
  expect(next[1].scene).toBe('雨夜');
  expect(list[1].scene).toBe('');
});

it('counts only finished shots that have a picture', () => {
  expect(doneCount([shot(1, { status: 'done', image_path: 'a.png' }), shot(2, { status: 'done' }), shot(3, { image_path: 'b.png' })])).toBe(1);
});

it.each([
  ['novel', { story: true, stock: false, product: false }],
  ['kids', { story: true, stock: false, product: false }],
  ['free', { story: true, stock: true, product: false }],
  ['science_video', { story: false, stock: true, product: false }],
  ['product', { story: false, stock: true, product: true }],
  [null, { story: true, stock: false, product: false }],
] as const)('content type %s edits its own fields', (type, want) => {
  expect(fieldSwitches(type)).toEqual(want);
});

it('cleans typed character names', () => {
  expect(cleanNames([' 林夜 ', '', '苏晚', '林夜'])).toEqual(['林夜', '苏晚']);
});
