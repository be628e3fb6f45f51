// The media and film task records as the back end lists them, shared by the
// media panels and the chapter film.

export interface MediaTask {
  id: number;
  kind?: string;
  status: string;
  result_path?: string | null;
  error?: string | null;
  updated_at: string;
  created_at?: string;
}

/** A task list as the back end answers it (newest first), without malformed entries. */
export function asMediaTasks(v: unknown): MediaTask[] {
  if (!Array.isArray(v)) return [];
  return v.filter((x): x is MediaTask => !!x && typeof x === 'object' && typeof (x as MediaTask).id === 'number' && typeof (x as MediaTask).status === 'string');
}

/** A media or film task's file, when it is done and has one. */
export const resultOf = (t: { status: string; result_path?: string | null } | undefined | null): string | null =>
  t && t.status === 'done' && typeof t.result_path === 'string' && t.result_path.trim() ? t.result_path : null;

/** The newest finished task with a file (lists come newest first). */
export const firstDone = <T extends { status: string; result_path?: string | null }>(tasks: readonly T[]): T | null =>
  tasks.find((t) => resultOf(t) !== null) ?? null;

/** Whether a clip finished after the newest finished film (times compared as text). */
export function filmIsStale(film: { updated_at?: string; created_at?: string } | null, mediaTasks: readonly MediaTask[]): boolean {
  if (!film) return false;
  const at = film.updated_at || film.created_at || '';
  return mediaTasks.some((t) => t.kind === 'video' && t.status === 'done' && t.updated_at > at);
}
