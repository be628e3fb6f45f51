// The one-sentence rewrite's page-wide state: how many run, the last press
// on a rewrite button, and whether a hit still stands where the check saw it.
import { chapterApi, storyboardApi } from '../../api/commands';
import type { ComplianceFinding } from '../../api/types';
import { mapStoredRange } from './logic';
import { complianceFieldInput } from './useShotRequests';

export const STALE_TEXT = '文字已变化，请重新体检';
export const LOST_NOTICE = '内容已更新，已重新体检：刚才那次「AI 改写这一句」没有发出，请在命中卡上再点一次';
/** A press older than this is not what the new report interrupted. */
export const PRESS_WINDOW_MS = 3000;

let running = 0;
let press: { at: number; button: { readonly isConnected: boolean } } | null = null;

export function rewriteStarted(): void {
  running++;
}

export function rewriteEnded(): void {
  running = Math.max(0, running - 1);
}

/** The mouse went down on a rewrite button. */
export function notePress(button: { readonly isConnected: boolean }, at: number): void {
  press = { at, button };
}

export function forgetPress(): void {
  press = null;
}

/**
 * After a new report: true (once) when a rewrite button was pressed just
 * before, nothing runs, and the rebuilt list took that button away, so that
 * its click never arrived.
 */
export function pressLostAfterReport(now: number): boolean {
  if (!press) return false;
  if (now - press.at >= PRESS_WINDOW_MS) {
    press = null;
    return false;
  }
  if (running > 0 || press.button.isConnected) return false;
  press = null;
  return true;
}

/** The stored text still holds `matched` at the offsets, and the text on screen (if any) is that text. */
export function rangeFresh(stored: string, start: number, end: number, matched: string, shown: string | null): boolean {
  if (start < 0 || end > stored.length || stored.slice(start, end) !== matched) return false;
  return shown === null || mapStoredRange(stored, shown, start, end) !== null;
}

/** Whether the finding still stands where the check saw it, in what is stored and on screen. */
export async function findingFresh(f: ComplianceFinding): Promise<boolean> {
  if (f.target_kind === 'chapter') {
    const chapter = await chapterApi.getChapter(f.target_id);
    return rangeFresh(chapter.content ?? '', f.utf16_start, f.utf16_end, f.matched, null);
  }
  if (f.chapter_id === null) return true;
  const shots = (await storyboardApi.listStoryboardShots(f.chapter_id)) ?? [];
  const shot = shots.find((s) => s.id === f.target_id);
  if (!shot) return false;
  const stored = typeof shot[f.field] === 'string' ? (shot[f.field] as string) : '';
  const input = complianceFieldInput(document, f.target_id, f.field);
  return rangeFresh(stored, f.utf16_start, f.utf16_end, f.matched, input ? input.value : null);
}
