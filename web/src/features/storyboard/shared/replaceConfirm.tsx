// The question every operation that replaces a chapter's shots asks first:
// how many shots go, and which images, clips and dubbings lose their shot.
import type { ReactNode } from 'react';
import { feedback } from '../../../lib/feedback';
import { artifactSummary } from './actions';

export interface ArtifactSummary {
  shots: number;
  shots_with_image: number;
  user_images: number;
  videos: number;
  audios: number;
}

function asSummary(v: unknown): ArtifactSummary | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  const n = (k: string) => (typeof o[k] === 'number' ? (o[k] as number) : 0);
  if (typeof o.shots !== 'number') return null;
  return { shots: n('shots'), shots_with_image: n('shots_with_image'), user_images: n('user_images'), videos: n('videos'), audios: n('audios') };
}

/** The confirmation's text and whether its button warns; `summary` null when it could not be read. */
export function replaceConfirmText(
  summary: ArtifactSummary | null,
  fallbackCount: number,
  tail?: string,
): { text: string; danger: boolean } {
  const parts: string[] = [];
  let danger = false;
  if (summary) {
    parts.push(`将替换本章现有 ${summary.shots} 个分镜`);
    if (summary.shots_with_image + summary.videos + summary.audios > 0) {
      danger = true;
      parts.push(
        `其中 ${summary.shots_with_image} 张图（含 ${summary.user_images} 张自有图）、${summary.videos} 个视频、${summary.audios} 条配音将不再显示（文件不会被删除，但会与分镜失联）`,
      );
    }
  } else {
    parts.push(`将替换本章已有的 ${fallbackCount} 个分镜`);
    danger = true;
    parts.push('未能统计受影响的图/视频/配音，替换后它们可能不再显示');
  }
  if (tail) parts.push(tail);
  return { text: `${parts.join('，')}，确定继续？`, danger };
}

export interface ReplaceConfirmOptions {
  chapterId: number;
  /** Shown when the chapter's summary cannot be read. */
  fallbackCount: number;
  title: string;
  okText: string;
  tail?: string;
  /** A control under the text, such as the regeneration's length choice. */
  extra?: ReactNode;
  /** Runs when the user confirms. */
  onOk: () => unknown;
}

/** Reads the chapter's summary, then asks; the action runs only on confirmation. */
export async function confirmReplaceShots(o: ReplaceConfirmOptions): Promise<void> {
  const summary = asSummary(await artifactSummary(o.chapterId));
  const { text, danger } = replaceConfirmText(summary, o.fallbackCount, o.tail);
  feedback().confirm({
    title: o.title,
    content: o.extra ? (
      <div>
        <div>{text}</div>
        <div style={{ marginTop: 12 }}>{o.extra}</div>
      </div>
    ) : (
      text
    ),
    okText: o.okText,
    cancelText: '取消',
    okDanger: danger,
    focusContent: !!o.extra,
    onOk: o.onOk,
  });
}
