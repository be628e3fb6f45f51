// The content types of works and what each one can do. A missing or unknown
// type counts as "novel".

import { CONTENT_TYPE_TRAITS } from './vocabulary';

/** A content type the back end accepts. */
export type ContentTypeId = (typeof CONTENT_TYPE_TRAITS)[number]['id'];

export interface ContentType {
  id: ContentTypeId;
  label: string;
  description: string;
  hasStoryBible: boolean;
  hasImageGen: boolean;
  hasStockFootage: boolean;
  hasProductCard: boolean;
}

// What the page says of each (what each can do is the back end's table): a
// type the back end adds fails to compile here until it has its words.
const WORDS: Record<ContentTypeId, { label: string; description: string }> = {
  novel: { label: '小说', description: '长篇连贯正文，分卷分章，角色驱动' },
  science_video: { label: '科普视频', description: '口播脚本，线性知识点，配图成片' },
  product: { label: '带货口播', description: '种草/带货短视频，卖点脚本，真实素材配画面' },
  course: { label: '教育课程', description: '知识付费/教学短视频，课程目录，讲稿+图表素材' },
  kids: { label: '儿童绘本', description: '童趣故事，AI 出插画，逐页出图+朗读成片' },
  free: { label: '自由创作', description: '从你自己的提示词 / 分镜表 / 图片 / 配音开始，AI 只是可选填充' },
};

/** In the back end's order, the novel first. */
export const CONTENT_TYPES: readonly ContentType[] = CONTENT_TYPE_TRAITS.map((t) => ({
  id: t.id,
  ...WORDS[t.id],
  hasStoryBible: t.has_story_bible,
  hasImageGen: t.has_image_generation,
  hasStockFootage: t.has_stock_footage,
  hasProductCard: t.has_product_card,
}));

export function contentType(id: string | null | undefined): ContentType {
  return CONTENT_TYPES.find((t) => t.id === id) ?? CONTENT_TYPES[0];
}

export const isFree = (id: string | null | undefined) => contentType(id).id === 'free';
export const isNotNovel = (id: string | null | undefined) => contentType(id).id !== 'novel';
export const needsNoFootage = (id: string | null | undefined) => {
  const t = contentType(id);
  return !t.hasStockFootage || t.id === 'free';
};

const ALL_VISUAL_KINDS = ['实拍', '图表', '文字卡', '示意', '产品实拍', '使用场景', '对比', '课件', '板书', '录屏'];

const VISUAL_KINDS: Record<string, readonly string[]> = {
  science_video: ['实拍', '图表', '文字卡', '示意'],
  product: ['产品实拍', '使用场景', '对比', '文字卡'],
  course: ['课件', '图表', '板书', '录屏', '实拍', '文字卡'],
  free: ALL_VISUAL_KINDS,
};

/** The visual kinds a shot of this content type may have (none for novel and kids). */
export function visualKinds(id: string | null | undefined): readonly string[] {
  return VISUAL_KINDS[contentType(id).id] ?? [];
}

const REAL_FOOTAGE = new Set(['实拍', '产品实拍', '使用场景', '录屏', '课件']);

/** Visual kinds that call for real footage rather than a generated image. */
export function needsRealFootage(kind: string | null | undefined): boolean {
  return REAL_FOOTAGE.has((kind ?? '').trim());
}

/** The genre field of the create and edit dialog per content type. */
export function genreChoices(id: string | null | undefined): { label: string; options: readonly string[] } {
  switch (contentType(id).id) {
    case 'science_video':
      return { label: '领域倾向', options: ['不限', '科技', '天文', '生物', '健康', '历史', '人文', '心理', '财经'] };
    case 'product':
      return { label: '品类倾向', options: ['不限', '美妆', '护肤', '数码', '家居', '厨房', '服饰', '食品', '母婴', '运动'] };
    case 'course':
      return { label: '学科领域', options: ['不限', '编程', '英语', '职场技能', '考试提分', '理财', '设计', 'office办公', '副业'] };
    case 'kids':
      return { label: '主题类型', options: ['不限', '习惯养成', '情绪管理', '科普启蒙', '勇气冒险', '亲子情感', '童话故事'] };
    default:
      return { label: '题材', options: ['玄幻', '武侠', '都市', '科幻', '悬疑', '奇幻', '历史', '游戏', '其他'] };
  }
}
