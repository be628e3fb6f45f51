// The character assets' rules without a screen: names, targets and texts of
// the reference images, and the voice values.
import type { Character } from '../../../api/types';

export const refImageKey = (projectId: number) => `refimg:${projectId}`;

const ext = (path: string) => {
  const name = path.split(/[\\/]/).pop() ?? '';
  const dot = name.lastIndexOf('.');
  return dot > 0 && dot < name.length - 1 ? name.slice(dot + 1).toLowerCase() : '';
};

/** The proposed file name of a saved reference image. */
export function refImageFileName(name: string, refPath: string): string {
  return `${name.trim() || '角色'}_参考图.${ext(refPath) || 'png'}`;
}

/** The characters the batch draws: those without a reference image, in list order. */
export function batchTargets(characters: readonly Character[]): Character[] {
  return characters.filter((c) => !(c.ref_image_path ?? '').trim());
}

/** The batch's closing message, or null when nothing was made and nothing failed. */
export function batchReport(made: number, failures: readonly string[]): { level: 'warning' | 'success'; text: string } | null {
  if (failures.length > 0) return { level: 'warning', text: `完成 ${made} 个，失败 ${failures.length} 个：${failures.join('；')}` };
  return made > 0 ? { level: 'success', text: `参考图补全完成：共 ${made} 个` } : null;
}

/** The closing message of a stopped batch: what it made, and what failed before the stop. */
export function batchStoppedReport(made: number, failures: readonly string[]): { level: 'warning' | 'info'; text: string } {
  const text = `参考图补全已停止：已生成 ${made} 个`;
  if (failures.length > 0) return { level: 'warning', text: `${text}，失败 ${failures.length} 个：${failures.join('；')}` };
  return { level: 'info', text };
}

/** A voice style is stored only when its trimmed text changed. */
export const styleChanged = (typed: string, stored: string | null | undefined) => typed.trim() !== (stored ?? '').trim();

/** A failed voice choice names itself once, whatever failed. */
export const voiceFailText = (error: string) => (error.startsWith('AI 推荐音色失败') ? error : `AI 推荐音色失败：${error}`);

/** The portrait dialog: the prompt being asked for (`loading`) or edited. Null while closed. */
export type RefDialog = { loading: boolean; prompt: string } | null;

export type RefDialogAction =
  | { type: 'open' }
  | { type: 'refresh' }
  /** A prompt came back; null when the ask failed (shown) or was stopped. */
  | { type: 'loaded'; prompt: string | null }
  | { type: 'edit'; prompt: string }
  | { type: 'close' };

export function refDialogReducer(d: RefDialog, a: RefDialogAction): RefDialog {
  switch (a.type) {
    case 'open':
      return { loading: true, prompt: '' };
    case 'refresh':
      return d && { ...d, loading: true };
    case 'loaded':
      // A failed or stopped ask leaves what was there to edit by hand.
      return d && { loading: false, prompt: a.prompt ?? d.prompt };
    case 'edit':
      return d && { ...d, prompt: a.prompt };
    case 'close':
      return null;
  }
}
