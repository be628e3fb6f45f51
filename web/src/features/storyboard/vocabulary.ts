// TEMP until the shared storyboard pieces land: replaced by their lists.
export const SHOT_TYPES = ['远景', '全景', '中景', '近景', '特写'];
export const CAMERA_MOVES = ['固定', '推镜', '急推', '拉镜', '摇镜', '移镜', '跟镜', '升降', '环绕', '手持', '变焦'];
export const STUDIO_CAMERA_MOVES = ['固定', '推镜', '拉镜', '摇镜', '移镜', '跟镜', '升降', '环绕', '手持', '急推', '变焦'];
export const ANGLES = ['俯视', '平视', '仰视', '侧视'];
export const COMPOSITIONS = ['对称', '引导线', '三角形', '对角线'];
export const LENSES = ['广角', '标准', '中焦', '长焦'];
export const LIGHTING = ['顺光', '侧光', '逆光', '环形光'];
export function shotSeconds(s: { narration?: string | null; shot_type?: string | null }): number {
  const n = (s.narration ?? '').replace(/\s/g, '').length;
  if (n === 0) return /[远全]/.test(s.shot_type ?? '') ? 3.5 : 2.5;
  return Math.max(1.6, 0.25 + n / 5 + 0.5);
}
export const chapterSeconds = (shots: ReadonlyArray<{ narration?: string | null; shot_type?: string | null }>) =>
  shots.reduce((t, s) => t + shotSeconds(s), 0);
const PAIRS = [
  ['#f472b6', '#db2777'],
  ['#818cf8', '#6366f1'],
  ['#fbbf24', '#f59e0b'],
  ['#34d399', '#059669'],
  ['#22d3ee', '#0891b2'],
  ['#c084fc', '#9333ea'],
];
export function avatarGradient(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  const [a, b] = PAIRS[h % 6];
  return `linear-gradient(135deg, ${a}, ${b})`;
}
