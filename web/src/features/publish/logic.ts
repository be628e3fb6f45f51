// The publish guide's fixed content: six platforms compared and the four steps
// of submitting. Everything here is shown unchanged.

export interface Platform {
  /** Names the build setting of the platform's author-site address. */
  key: PlatformKey;
  name: string;
  model: string;
  audience: string;
  pay: string;
  note: string;
}

export type PlatformKey = 'fanqie' | 'qidian' | 'jjwxc' | 'qimao' | 'faloo' | 'zhangyue';

export const PLATFORMS: readonly Platform[] = [
  {
    key: 'fanqie',
    name: '番茄小说',
    model: '免费 + 广告分成',
    audience: '走量 · 新人友好',
    pay: '按阅读时长 / 广告分成',
    note: '字节系，流量最大、门槛低，当下最热，适合新人快速起量。',
  },
  {
    key: 'qidian',
    name: '起点中文网',
    model: '付费订阅',
    audience: '男频精品 · 长线',
    pay: '千字订阅 + 全勤 + 月票',
    note: '阅文老牌，付费习惯最好、大神聚集，竞争激烈、对质量要求高。',
  },
  {
    key: 'jjwxc',
    name: '晋江文学城',
    model: '付费订阅',
    audience: '女频 · 言情',
    pay: '千字订阅 + 霸王票',
    note: '女频第一阵地，言情/古言/纯爱读者忠诚度高，编辑把控严。',
  },
  {
    key: 'qimao',
    name: '七猫小说',
    model: '免费 + 付费',
    audience: '走量 · 大众向',
    pay: '免费分成 + 全勤补贴',
    note: '免费量大、补贴稳定，男频女频都收，适合稳健连载。',
  },
  {
    key: 'faloo',
    name: '飞卢小说',
    model: '付费订阅',
    audience: '爽文 · 节奏快',
    pay: '千字订阅 + 打赏',
    note: '极致爽文节奏（开局即高潮、章章爆点），适合系统流/无敌流。',
  },
  {
    key: 'zhangyue',
    name: '掌阅 / QQ阅读',
    model: '付费订阅',
    audience: '多平台分发',
    pay: '订阅分成',
    note: '可作多平台同步分发渠道，扩大触达；建议签约前确认独家条款。',
  },
];

export interface SubmitStep {
  title: string;
  text: string;
  /** The step that sends the writer on to the export page. */
  toExport?: boolean;
}

export const SUBMIT_STEPS: readonly SubmitStep[] = [
  { title: '完善设定与正文', text: '用设定集保持一致性、AI 审校查漏，确保前几章质量过硬（决定签约）。' },
  { title: '导出适配格式', text: '在「导入 / 导出」按目标平台导出（章节标题规范、可去 AI 痕迹）。', toExport: true },
  { title: '注册并投稿签约', text: '到目标平台作者后台新建作品、上传前几卷，提交签约 / 上架审核。' },
  { title: '持续更新与运营', text: '保持日更字数（多数平台要求 4000+ 字/日），关注追读与读者反馈。' },
];

export const EXPORT_ROUTE = '/import-export';

export const TEXTS = {
  heading: '发布助手',
  caption: '去哪发 · 怎么发 · 注意什么 —— 创作完成后的最后一公里',
  warningLead: 'AI 合规提示：',
  warning:
    '国内法规要求 AI 生成内容需显著标识。多数平台要求 AI 辅助创作如实声明， 纯 AI 生成或洗稿可能被判违规、封号。建议把 AI 当「助手」、自己把控立意与终稿， 导出时可开启「去 AI 痕迹」并人工通读润色。',
  platformsHeading: '主流平台对比',
  platformsNote: '（政策与分成以平台官方为准）',
  authorSite: '作者中心',
  authorSiteTip: '用系统浏览器打开平台官网',
  stepsHeading: '投稿流程',
  toExport: '去导出',
  closing: '准备好投稿了？去「导入 / 导出」按目标平台导出适配格式（标题规范 / 字数统计 / 去 AI 痕迹）。',
  closingLink: '前往导出',
} as const;

/** Free-to-read models in the brand colour, paid ones in indigo. */
export function modelBadgeStyle(model: string): { color: string; background: string } {
  return model.includes('免费')
    ? { color: 'var(--brand)', background: 'rgba(45,212,191,.14)' }
    : { color: '#818cf8', background: 'rgba(129,140,248,.16)' };
}

/** The build's variable that names one platform's author-site address. */
export const authorSiteVariable = (key: PlatformKey) => `VITE_AUTHOR_SITE_${key.toUpperCase()}`;

// Each platform's author centre, unless the build names another.
export const DEFAULT_AUTHOR_SITES: Readonly<Record<PlatformKey, string>> = {
  fanqie: 'https://fanqienovel.com/main/writer/',
  qidian: 'https://write.qq.com/',
  jjwxc: 'https://www.jjwxc.net/',
  qimao: 'https://zuozhe.qimao.com/',
  faloo: 'https://b.faloo.com/',
  zhangyue: 'https://www.zhangyue.com/',
};

/**
 * Every platform's author-site address: the build's setting when it gives
 * one, else the default. The address is opened as it stands.
 */
export function authorSites(env: Readonly<Record<string, unknown>>): Record<PlatformKey, string> {
  const out = { ...DEFAULT_AUTHOR_SITES };
  for (const key of Object.keys(out) as PlatformKey[]) {
    const value = env[authorSiteVariable(key)];
    if (typeof value === 'string' && value.trim() !== '') out[key] = value;
  }
  return out;
}

/**
 * What the page says first when the current work is no novel: its films go
 * out through their own publish pack, which the guide below does not cover.
 */
export function videoWorkNotice(title: string, typeLabel: string): string {
  return `当前作品《${title}》是${typeLabel}作品：它的成片、封面、发布文案和分镜清单在「分镜 → 导出 → 导出发布清单」里一起导出。下面的小说平台和投稿步骤是给连载小说用的。`;
}

export const TO_PUBLISH_PACK = '去分镜导出发布清单';
/** Why the storyboard's export waits: the pack is exported from a chapter's shots. */
export const PACK_NEEDS_SHOTS = '当前章节还没有分镜，「导出」要等有分镜后才能用：先在分镜里生成或导入分镜，再从「导出 → 导出发布清单」导出';
