// The character assets' calls and their messages: the voice (stored, styled,
// auditioned, chosen by the AI) and the reference images.
import { aiApi, cancelAiRequest, mediaApi, newRequestId, stoppable, storyboardApi } from '../../../api/commands';
import { errorText, handleProviderNotConfigured, isCancelled, shown, type Navigate } from '../../../api/errors';
import { platform } from '../../../api/platform';
import type { Character } from '../../../api/types';
import { feedback } from '../../../lib/feedback';
import { useActiveJobsStore } from '../../../store/activeJobs';
import { batchReport, batchStoppedReport, batchTargets, refImageFileName, refImageKey, styleChanged, voiceFailText } from './logic';
import { useRefImageJobStore } from './store';

const IMAGE_FILTER = [{ name: '图片', extensions: ['png', 'jpg', 'jpeg', 'webp'] }];

// ---- the voice ----

export const storeVoice = (characterId: number, voice: string) => shown(() => storyboardApi.setCharacterVoice(characterId, voice.trim()));

/** Stores the style when its trimmed text changed; resolves true when it stored one. */
export const storeVoiceStyle = (characterId: number, typed: string, stored: string | null | undefined) =>
  styleChanged(typed, stored) ? shown(() => storyboardApi.setCharacterVoiceStyle(characterId, typed.trim())) : Promise.resolve(false);

export interface VoicePreview {
  /** Settles once the audition is playing, failed (the failure shown) or stopped. */
  done: Promise<void>;
  /** Ends the request and its transfer; nothing is shown. */
  stop(): void;
}

/**
 * Plays a preview of a voice, asked for under a request id of its own so that
 * a stop reaches the service; one player for the page so previews never overlap.
 */
let player: HTMLAudioElement | null = null;
export function previewVoice(voice: string, style: string): VoicePreview {
  const id = newRequestId();
  let open = true;
  const done = mediaApi.previewTtsVoice(voice.trim(), style.trim(), id).then(
    async (src) => {
      if (!open) return;
      player?.pause();
      player = new Audio(src);
      await player.play();
    },
    (e) => {
      if (open && !isCancelled(e)) feedback().message.error(`试听失败：${errorText(e)}`);
    },
  );
  const settled = done.catch((e) => void feedback().message.error(`试听失败：${errorText(e)}`)).finally(() => {
    open = false;
  });
  return {
    done: settled,
    stop: () => {
      if (!open) return;
      open = false;
      cancelAiRequest(id);
    },
  };
}

/** An AI ask under a request id of its own, so that a stop reaches the service. */
export interface Ask<T> {
  /** The answer; null once stopped or failed (the failure shown). */
  done: Promise<T | null>;
  /** Ends the request and its transfer; nothing is shown. */
  stop(): void;
}

/** Sends under a fresh request id; an answer or failure after the stop is dropped. */
function ask<R, T>(send: (requestId: string) => Promise<R>, take: (r: R) => T, failText: (error: string) => string): Ask<T> {
  const call = stoppable(send);
  let open = true;
  const done = call.result.then(
    (r) => (open ? take(r) : null),
    (e) => {
      if (open && !isCancelled(e)) feedback().message.error(failText(errorText(e)));
      return null;
    },
  );
  void done.finally(() => {
    open = false;
  });
  return {
    done,
    stop: () => {
      if (!open) return;
      open = false;
      call.stop();
    },
  };
}

/** Asks the AI for a character's voice; the answer is the trimmed id of the chosen voice. */
export const askVoice = (characterId: number): Ask<string> =>
  ask((id) => aiApi.recommendCharacterVoice(characterId, id), (v) => String(v).trim(), voiceFailText);

// ---- the reference images ----

/** A displayable address of the character's reference image, or null. */
export const readRefImage = (characterId: number) =>
  storyboardApi.readCharacterRefImage(characterId).then(
    (u) => (typeof u === 'string' && u ? u : null),
    () => null,
  );

export async function saveRefImage(characterId: number, name: string, path: string): Promise<void> {
  await shown(async () => {
    const dest = await platform.saveDialog({ defaultPath: refImageFileName(name, path), filters: IMAGE_FILTER });
    if (!dest) return;
    await storyboardApi.exportCharacterRefImage(characterId, dest);
    feedback().message.success('已保存');
  });
}

/** Asks for the prompt a reference image would be drawn with (the AI fills a blank one). */
export const askRefPrompt = (characterId: number): Ask<string> =>
  ask((id) => storyboardApi.previewCharacterRefPrompt(characterId, id), (prompt) => (typeof prompt === 'string' ? prompt : ''), (e) => e);

/**
 * Draws one reference image under a request id of its own, marking the
 * character for every card while it runs; `stopRefImage` ends it.
 */
export async function generateRefImage(c: Character, prompt: string, navigate: Navigate): Promise<void> {
  const jobs = useRefImageJobStore.getState();
  const id = newRequestId();
  jobs.setGenerating(c.id, id);
  const mine = () => useRefImageJobStore.getState().requestId === id;
  try {
    await storyboardApi.generateCharacterRefImage(c.id, prompt, id);
    feedback().message.success(`「${c.name}」参考图已生成`);
  } catch (e) {
    if (isCancelled(e)) feedback().message.info(`「${c.name}」参考图生成已停止`);
    // The dialog is gone by now: the message says which portrait failed.
    else if (!handleProviderNotConfigured(e, navigate)) feedback().message.error(`「${c.name}」参考图生成失败：${errorText(e)}`);
  } finally {
    if (mine()) jobs.setGenerating(null);
  }
}

/** Stops the drawing under way and its transfer; its own call then says it stopped. */
export function stopRefImage(): void {
  const { requestId } = useRefImageJobStore.getState();
  if (requestId) cancelAiRequest(requestId);
}

/** Resolves true when a picked picture became the reference image. */
export async function uploadRefImage(characterId: number): Promise<boolean> {
  let done = false;
  await shown(async () => {
    const picked = await platform.openDialog({ filters: IMAGE_FILTER, multiple: false });
    const src = Array.isArray(picked) ? picked[0] : picked;
    if (!src) return;
    await storyboardApi.importCharacterRefImage(characterId, src);
    feedback().message.success('参考图已设置');
    done = true;
  });
  return done;
}

export const clearRefImage = (characterId: number) =>
  shown(async () => {
    await storyboardApi.clearCharacterRefImage(characterId);
    feedback().message.success('已清除参考图');
  });

/**
 * Draws the missing reference images one by one under the work's batch key,
 * each under a request id of its own; `stopRefImageBatch` ends the one under
 * way and the rest.
 */
export async function runRefImageBatch(projectId: number, characters: readonly Character[], navigate: Navigate): Promise<void> {
  const targets = batchTargets(characters);
  if (targets.length === 0) {
    feedback().message.info('所有角色都已有参考图（如需重做，请在角色卡点「重新生成」）');
    return;
  }
  const key = refImageKey(projectId);
  const jobs = useRefImageJobStore;
  useActiveJobsStore.getState().begin(key);
  jobs.getState().setBatch({ projectId, requestId: null, stopped: false });
  let made = 0;
  let stopped = false;
  const failures: string[] = [];
  try {
    for (const c of targets) {
      if (jobs.getState().batch?.stopped) {
        stopped = true;
        break;
      }
      const id = newRequestId();
      jobs.getState().setBatch({ projectId, requestId: id, stopped: false });
      try {
        await storyboardApi.generateCharacterRefImage(c.id, null, id);
        made += 1;
        feedback().message.info(`已生成 ${made}/${targets.length}：${c.name}`, 0.8);
      } catch (e) {
        if (isCancelled(e)) {
          stopped = true;
          break;
        }
        if (handleProviderNotConfigured(e, navigate)) break;
        failures.push(`${c.name}（${errorText(e)}）`);
      }
    }
  } finally {
    jobs.getState().setBatch(null);
    useActiveJobsStore.getState().end(key);
  }
  const r = stopped ? batchStoppedReport(made, failures) : batchReport(made, failures);
  if (r) feedback().message[r.level](r.text);
}

/** Stops the batch: the portrait under way and its transfer, and those after it. */
export function stopRefImageBatch(): void {
  const { batch, setBatch } = useRefImageJobStore.getState();
  if (!batch) return;
  setBatch({ ...batch, stopped: true });
  if (batch.requestId) cancelAiRequest(batch.requestId);
}
