// Words the shot editors offer, and the labels of the shot fields in the order
// the import's column choices and the preview's headers show them.
import type { ShotDraft, StoryboardShot } from '../../../api/types';

export const SHOT_TYPES = ['远景', '全景', '中景', '近景', '特写'] as const;
/** Camera moves as the studio editor lists them. */
export const CAMERA_MOVES_STUDIO = ['固定', '推镜', '拉镜', '摇镜', '移镜', '跟镜', '升降', '环绕', '手持', '急推', '变焦'] as const;
/** Camera moves as the list view lists them (急推 beside 推镜). */
export const CAMERA_MOVES_LIST = ['固定', '推镜', '急推', '拉镜', '摇镜', '移镜', '跟镜', '升降', '环绕', '手持', '变焦'] as const;
export const ANGLES = ['俯视', '平视', '仰视', '侧视'] as const;
export const COMPOSITIONS = ['对称', '引导线', '三角形', '对角线'] as const;
export const LENSES = ['广角', '标准', '中焦', '长焦'] as const;
export const LIGHTING = ['顺光', '侧光', '逆光', '环形光'] as const;

export type ShotField = keyof Omit<ShotDraft, 'point_id' | 'point_index'> | 'shot_no';

export const SHOT_FIELDS: ReadonlyArray<{ field: ShotField; label: string }> = [
  { field: 'shot_no', label: '镜号' },
  { field: 'scene', label: '场景' },
  { field: 'shot_type', label: '景别' },
  { field: 'visual_kind', label: '画面类型' },
  { field: 'characters', label: '角色' },
  { field: 'action', label: '动作' },
  { field: 'dialogue', label: '对白' },
  { field: 'narration', label: '旁白' },
  { field: 'emotion', label: '情绪' },
  { field: 'camera', label: '运镜' },
  { field: 'angle', label: '机位' },
  { field: 'composition', label: '构图' },
  { field: 'lens', label: '焦段' },
  { field: 'lighting', label: '光线' },
  { field: 'speaker', label: '说话人' },
  { field: 'image_prompt', label: '画面提示词' },
  { field: 'video_prompt', label: '视频提示词' },
  { field: 'negative_prompt', label: '反向提示词' },
  { field: 'notes', label: '备注' },
];

export function fieldLabel(field: string): string {
  return SHOT_FIELDS.find((f) => f.field === field)?.label ?? field;
}

/** Media task statuses as the shot panels show them. */
export const MEDIA_TASK_STATUS_LABELS: Record<string, string> = {
  pending: '排队中',
  running: '生成中',
  done: '已完成',
  failed: '失败',
  cancelled: '已取消',
};

export const MEDIA_TASK_STATUS_COLORS: Record<string, string> = {
  pending: 'default',
  running: 'processing',
  done: 'success',
  failed: 'error',
  cancelled: 'warning',
};

export function mediaTaskStatusLabel(status: string): string {
  return MEDIA_TASK_STATUS_LABELS[status] ?? status;
}

/** What a shot panel shows while a request is on its way. */
export const SUBMIT_PHASE_LABELS = { submit: '提交中…', running: '生成中…' } as const;

const AVATAR_COLORS: ReadonlyArray<readonly [string, string]> = [
  ['#f472b6', '#db2777'],
  ['#818cf8', '#6366f1'],
  ['#fbbf24', '#f59e0b'],
  ['#34d399', '#059669'],
  ['#22d3ee', '#0891b2'],
  ['#c084fc', '#9333ea'],
];

/** A character's avatar colour pair, stable for its name. */
export function avatarColors(name: string): readonly [string, string] {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  return AVATAR_COLORS[h % 6];
}

export function avatarGradient(name: string): string {
  const [a, b] = avatarColors(name);
  return `linear-gradient(135deg, ${a}, ${b})`;
}

/**
 * The shot as one line: the first of `fields` with text, collapsed and cut to
 * `max` characters.
 */
export function shotLine(shot: StoryboardShot, fields: readonly string[], max: number): string {
  for (const k of fields) {
    const v = shot[k];
    const t = (typeof v === 'string' ? v : '').trim().replace(/\s+/g, ' ');
    if (t) {
      const chars = [...t];
      return chars.length > max ? `${chars.slice(0, max).join('')}…` : t;
    }
  }
  return '（无文字描述）';
}
