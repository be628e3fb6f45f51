// Pure rules of the storyboard views: what a save sends, how the order
// changes, which shot is current, and which fields a content type shows.
import type { StoryboardShotInput } from '../../api/records';
import type { StoryboardShot as StoredShot } from '../../api/answers';
import type { StoryboardShot } from '../../api/types';
import { contentType } from '../../api/contentTypes';

// Older rows may lack the framing fields (the views read them as empty), and
// the views need neither the seed nor the creation time.
type LooseField = 'angle' | 'composition' | 'lens' | 'lighting' | 'speaker' | 'seed' | 'created_at';

/** A stored shot as `list_storyboard_shots` gives it. */
export interface Shot extends Omit<StoredShot, LooseField>, Partial<Pick<StoredShot, LooseField>>, StoryboardShot {}

/** The shot's text fields that a save always sends, empty when unset. */
const SAVED_TEXT_FIELDS = [
  'scene',
  'shot_type',
  'visual_kind',
  'action',
  'dialogue',
  'narration',
  'emotion',
  'camera',
  'angle',
  'composition',
  'lens',
  'lighting',
  'speaker',
  'image_prompt',
  'negative_prompt',
  'notes',
] as const;

/** The editable fields of a shot; a save names some of them. */
export type ShotChanges = Partial<Pick<Shot, (typeof SAVED_TEXT_FIELDS)[number] | 'characters' | 'video_prompt'>>;

/**
 * The whole input a save sends: the stored update replaces every field, so
 * the shot's own values go along with the changes on top. The studio leaves
 * the video prompt out unless it changed (absent keeps the stored one); the
 * list always sends it.
 */
export function shotInput(shot: Shot, changes: ShotChanges = {}, alwaysVideoPrompt = true): StoryboardShotInput {
  const s = { ...shot, ...changes };
  const input: StoryboardShotInput = {
    project_id: s.project_id,
    chapter_id: s.chapter_id,
    shot_no: s.shot_no,
    order_index: s.order_index,
    characters: s.characters ?? [],
  };
  for (const field of SAVED_TEXT_FIELDS) input[field] = s[field] ?? '';
  if (alwaysVideoPrompt || 'video_prompt' in changes) input.video_prompt = s.video_prompt ?? '';
  return input;
}

/** The shots with one of them patched; the others keep their identity. */
export function patchShot(shots: readonly Shot[], id: number, changes: ShotChanges): Shot[] {
  return shots.map((s) => (s.id === id ? { ...s, ...changes } : s));
}

/** Swaps a shot with its neighbour (-1 up, +1 down); null at the ends. */
export function moveShot(shots: readonly Shot[], index: number, dir: -1 | 1): Shot[] | null {
  const to = index + dir;
  if (index < 0 || index >= shots.length || to < 0 || to >= shots.length) return null;
  const next = shots.slice();
  [next[index], next[to]] = [next[to], next[index]];
  return next;
}

/** The dragged shot taken out and put in at the target; null when nothing moves. */
export function dragShot<T>(items: readonly T[], from: number, to: number): T[] | null {
  if (from === to || from < 0 || to < 0 || from >= items.length || to >= items.length) return null;
  const next = items.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

/** Order and number of a shot added at the end (0 and 1 in an empty chapter). */
export function nextShotPlace(shots: readonly Shot[]): { order_index: number; shot_no: number } {
  let order = -1;
  let no = 0;
  for (const s of shots) {
    order = Math.max(order, s.order_index ?? 0);
    no = Math.max(no, s.shot_no ?? 0);
  }
  return { order_index: order + 1, shot_no: no + 1 };
}

/** After a load: the current shot stays while it is listed, else the first (or none). */
export function keepCurrent(shots: readonly Shot[], current: number | null): number | null {
  if (current !== null && shots.some((s) => s.id === current)) return current;
  return shots[0]?.id ?? null;
}

/** After deleting: the shot before the deleted one, the new first when it was first, none when empty. */
export function currentAfterDelete(shots: readonly Shot[], deleted: number): number | null {
  const i = shots.findIndex((s) => s.id === deleted);
  const rest = shots.filter((s) => s.id !== deleted);
  if (rest.length === 0) return null;
  return rest[Math.max(0, i - 1)]?.id ?? rest[0].id;
}

export const hasImage = (s: Shot) => s.status === 'done' && !!s.image_path;

/** Shots whose picture is done, for "已完成 {n} / {total}". */
export const doneCount = (shots: readonly Shot[]) => shots.filter(hasImage).length;

/** Which groups of fields a content type edits; a free work is both a story and a stock type. */
export function fieldSwitches(type: string | null | undefined): { story: boolean; stock: boolean; product: boolean } {
  const t = contentType(type);
  return { story: !t.hasStockFootage || t.id === 'free', stock: t.hasStockFootage, product: t.hasProductCard };
}

/** Both ends trimmed, equal names; for the speaker's highlight. */
export const sameName = (a: string | null | undefined, b: string | null | undefined) =>
  !!(a ?? '').trim() && (a ?? '').trim() === (b ?? '').trim();

/** The character names typed into a tag input: trimmed, no empty or repeated ones. */
export function cleanNames(names: readonly string[]): string[] {
  const out: string[] = [];
  for (const n of names) {
    const t = n.trim();
    if (t && !out.includes(t)) out.push(t);
  }
  return out;
}
