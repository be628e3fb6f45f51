import { create } from 'zustand';
import { variantApi } from '../../api/commands';
import { errorText, isCancelled } from '../../api/errors';
import { listen } from '../../api/invoke';
import type { VariantProgress } from '../../api/types';
import { feedback } from '../../lib/feedback';

// Variant renders started from this window. The back end queues and renders
// them whether or not the dialog is open; this keeps what the window knows
// about them: the last progress payload, the ids it is waiting on, and a
// counter that tells views to read the status list again.
export interface VariantStoreState {
  progress: Record<number, VariantProgress>;
  inflight: Record<number, true>;
  finished: number;
}

export const useVariantStore = create<VariantStoreState>()(() => ({
  progress: {},
  inflight: {},
  finished: 0,
}));

const set = useVariantStore.setState;
const get = useVariantStore.getState;

let subscription: Promise<unknown> | null = null;

/** Subscribes to the render progress once per application; a failed subscription is tried again next call. */
export function ensureListening(): Promise<unknown> {
  subscription ??= listen<VariantProgress>('film://variant-progress', (p) => {
    if (!p || typeof p.variantId !== 'number') return;
    set((s) => ({ progress: { ...s.progress, [p.variantId]: p }, finished: p.phase === 'done' ? s.finished + 1 : s.finished }));
  }).catch(() => {
    subscription = null;
  });
  return subscription;
}

/** Renders one variant; answers when its render ended (or was refused). */
export async function run(id: number, name: string): Promise<void> {
  if (get().inflight[id]) return;
  void ensureListening();
  set((s) => ({ inflight: { ...s.inflight, [id]: true } }));
  const { message } = feedback();
  try {
    const task = await variantApi.generateVariantFilm(id);
    message.success(`变体「${name}」成片完成`);
    if (task && typeof task.notice === 'string' && task.notice) message.warning(`变体「${name}」：${task.notice}`, 8);
  } catch (e) {
    if (isCancelled(e)) message.info(`变体「${name}」已取消`);
    else message.error(`变体「${name}」：${errorText(e)}`, 6);
  } finally {
    set((s) => {
      const inflight = { ...s.inflight };
      const progress = { ...s.progress };
      delete inflight[id];
      delete progress[id];
      return { inflight, progress, finished: s.finished + 1 };
    });
  }
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/**
 * Starts the variants one after another, each only once the back end has
 * taken the previous one into its queue, so the queue keeps the list order.
 */
export async function runInOrder(chapterId: number, variants: ReadonlyArray<{ id: number; name: string }>): Promise<void> {
  for (const v of variants) {
    if (get().inflight[v.id]) continue;
    void run(v.id, v.name);
    const deadline = Date.now() + 10_000;
    while (Date.now() < deadline) {
      await sleep(80);
      if (!get().inflight[v.id]) break;
      try {
        const rows = await variantApi.listVariantFilms(chapterId);
        const row = rows.find((r) => r.variant.id === v.id);
        if (row && row.queue_state !== 'idle') break;
      } catch {
        break;
      }
    }
  }
}
