// How long a shot stays on screen, guessed from its narration before any
// dubbing exists: the studio timeline and the toolbars show the sum.
import { durationText } from '../../../lib/format';

export interface DurationShot {
  narration?: string | null;
  shot_type?: string | null;
}

export function shotDurationSecs(shot: DurationShot): number {
  const n = [...(shot.narration ?? '').replace(/\s+/g, '')].length;
  if (n === 0) return /[远全]/.test(shot.shot_type ?? '') ? 3.5 : 2.5;
  return Math.max(1.6, 0.25 + n / 5 + 0.5);
}

export function chapterDurationSecs(shots: readonly DurationShot[]): number {
  return shots.reduce((sum, s) => sum + shotDurationSecs(s), 0);
}

/** "{t}s" below a minute, else "{m}分{s}秒". */
export const formatDuration = durationText;
