import { create } from 'zustand';
import { aiApi, cancelAiRequest, configApi, newRequestId, storyboardApi } from '../api/commands';
import type { StoryboardGenRequest } from '../api/records';
import { errorText, isCancelled } from '../api/errors';
import { feedback } from '../lib/feedback';

/** Target lengths offered for an AI split; 0 lets the content decide. */
export const DURATION_CHOICES: ReadonlyArray<{ label: string; value: number }> = [
  { label: '时长：自动', value: 0 },
  { label: '15 秒', value: 15 },
  { label: '30 秒', value: 30 },
  { label: '1 分钟', value: 60 },
  { label: '2 分钟', value: 120 },
  { label: '3 分钟', value: 180 },
];

export function durationKey(chapterId: number): string {
  return `free_storyboard_duration.${chapterId}`;
}

/** A stored target length; anything missing, non-numeric or not positive is 0 (automatic). */
export function parseStoredDuration(raw: unknown): number {
  if (typeof raw !== 'string' || raw.trim() === '') return 0;
  const n = Number(raw);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export async function readStoredDuration(chapterId: number): Promise<number> {
  try {
    return parseStoredDuration(await configApi.getConfig(durationKey(chapterId)));
  } catch {
    return 0;
  }
}

export interface SplitRequest {
  providerId?: number | null;
  projectId: number;
  chapterId: number;
  durationSecs?: number;
}

/** A split that failed, shown where it was started until the next one starts. */
export interface SplitFailure {
  chapterId: number;
  text: string;
}

interface BackgroundStoryboardState {
  generatingChapterId: number | null;
  generatingDurationSecs: number;
  /** The running split's request id, which its stop cancels. */
  requestId: string | null;
  /** A stop was asked for the running split. */
  stopping: boolean;
  completed: { chapterId: number; token: number } | null;
  failed: SplitFailure | null;
  /** The chat provider the storyboard's selector shows; null is the default one. */
  providerId: number | null;
  /** The application-wide AI split of one chapter; it goes on while the user moves elsewhere. */
  start(req: SplitRequest): Promise<void>;
  /** Ends the running split's transfer; nothing is saved. */
  stop(): void;
  setProviderId(id: number | null): void;
  dismissFailure(): void;
  clearCompleted(): void;
}

let completedToken = 0;

/** The words of a failed split: what failed, then why. */
export const splitFailureText = (e: unknown) => `生成分镜失败：${errorText(e)}`;

export const useBackgroundStoryboardStore = create<BackgroundStoryboardState>()((set, get) => ({
  generatingChapterId: null,
  generatingDurationSecs: 0,
  requestId: null,
  stopping: false,
  completed: null,
  failed: null,
  providerId: null,
  start: async ({ providerId, projectId, chapterId, durationSecs }) => {
    const fb = feedback();
    if (get().generatingChapterId !== null) {
      fb.message.warning('已有分镜在后台生成中，请稍候');
      return;
    }
    const requestId = newRequestId();
    set({ generatingChapterId: chapterId, generatingDurationSecs: durationSecs ?? 0, requestId, stopping: false, failed: null });
    const mine = () => get().requestId === requestId;
    try {
      let secs = durationSecs;
      if (secs === undefined) {
        secs = await readStoredDuration(chapterId);
        if (mine()) set({ generatingDurationSecs: secs });
      } else {
        configApi.setConfig(durationKey(chapterId), String(secs)).catch(() => {});
      }
      // A stop while the length was read: the split is not sent.
      if (get().stopping && mine()) throw { code: 'CANCELLED', message: '已取消' };
      const request: StoryboardGenRequest = { project_id: projectId, chapter_id: chapterId };
      if (providerId) request.provider_id = providerId;
      if (secs) request.duration_secs = secs;
      const drafts = await aiApi.aiGenerateStoryboard(request, requestId);
      if (!drafts || drafts.length === 0) {
        fb.message.info('未拆出分镜，可补充本章正文后重试');
        return;
      }
      const saved = await storyboardApi.saveStoryboardFromDraft(projectId, chapterId, drafts, true);
      completedToken += 1;
      set({ completed: { chapterId, token: completedToken } });
      fb.message.success(`已生成 ${saved?.length ?? 0} 个分镜`);
    } catch (e) {
      if (isCancelled(e)) {
        fb.message.info('已停止生成分镜');
      } else {
        const text = splitFailureText(e);
        if (mine()) set({ failed: { chapterId, text } });
        fb.message.error(text);
      }
    } finally {
      if (mine()) set({ generatingChapterId: null, generatingDurationSecs: 0, requestId: null, stopping: false });
    }
  },
  stop: () => {
    const { requestId, stopping } = get();
    if (!requestId || stopping) return;
    set({ stopping: true });
    cancelAiRequest(requestId);
  },
  setProviderId: (providerId) => set({ providerId }),
  dismissFailure: () => set({ failed: null }),
  clearCompleted: () => set({ completed: null }),
}));
