// The topic page's decisions: the form presets per content type, the
// providers it can ask, its request and how its failures read.
import type { TopicRequest } from '../../api/records';
import type { ApiProvider, TopicSuggestion } from '../../api/types';
import { CONTENT_TYPES } from '../../api/contentTypes';
import { withFields } from '../../lib/fields';

export interface TopicPreset {
  genreLabel: string;
  genres: readonly string[];
  audienceLabel: string;
  audiences: readonly string[];
  lengthLabel: string;
  lengths: readonly string[];
  placeholder: string;
}

const VIDEO_LENGTHS = ['约1分钟', '短·约3分钟', '中·约8分钟', '长·10分钟+'];

const NOVEL: TopicPreset = {
  genreLabel: '题材倾向',
  genres: ['不限', '都市', '玄幻', '科幻', '历史', '悬疑', '武侠', '奇幻'],
  audienceLabel: '目标读者',
  audiences: ['男频', '女频', '不限'],
  lengthLabel: '篇幅',
  lengths: ['长篇（多卷）', '中篇', '短篇'],
  placeholder: '一个关键词 / 一句想法 / 喜欢的方向，如：废柴逆袭、东方修真、外卖员穿越…',
};

const PRESETS: Record<string, TopicPreset> = {
  science_video: {
    genreLabel: '领域倾向',
    genres: ['不限', '科技', '天文', '生物', '健康', '历史', '人文', '心理', '财经'],
    audienceLabel: '目标受众',
    audiences: ['零基础小白', '有基础进阶', '不限'],
    lengthLabel: '时长',
    lengths: VIDEO_LENGTHS,
    placeholder: '一个想讲的知识点 / 一个问题，如：黑洞为什么黑、为什么会长智齿、汇率是怎么定的…',
  },
  product: {
    genreLabel: '品类倾向',
    genres: ['不限', '美妆', '护肤', '数码', '家居', '厨房', '服饰', '食品', '母婴', '运动'],
    audienceLabel: '目标人群',
    audiences: ['不限', '学生党', '宝妈', '上班族', '油痘肌', '送礼'],
    lengthLabel: '时长',
    lengths: VIDEO_LENGTHS,
    placeholder: '一个产品 / 品类 / 卖点，如：平价控油洗面奶、露营折叠桌、宿舍小冰箱…',
  },
  course: {
    genreLabel: '学科领域',
    genres: ['不限', '编程', '英语', '职场技能', '考试提分', '理财', '设计', 'office办公', '副业'],
    audienceLabel: '目标学员',
    audiences: ['零基础入门', '进阶提升', '考证/考试', '不限'],
    lengthLabel: '单节时长',
    lengths: VIDEO_LENGTHS,
    placeholder: '一个想教的主题 / 技能，如：从零学 Python、雅思口语提分、Excel 数据透视表…',
  },
  kids: {
    genreLabel: '主题类型',
    genres: ['不限', '习惯养成', '情绪管理', '科普启蒙', '勇气冒险', '亲子情感', '童话故事'],
    audienceLabel: '适龄',
    audiences: ['0-3岁', '3-6岁', '6-9岁', '不限'],
    lengthLabel: '篇幅',
    lengths: ['约8页', '约12页', '约16页', '约24页'],
    placeholder: '一个想讲的小故事 / 主题，如：小兔子学分享、不爱刷牙的小狮子、认识情绪…',
  },
};

export function topicPreset(contentType: string): TopicPreset {
  return PRESETS[contentType] ?? NOVEL;
}

/** Every content type but free, in the table's order. */
export const TOPIC_CONTENT_TYPES = CONTENT_TYPES.filter((t) => t.id !== 'free').map((t) => ({ value: t.id, label: t.label }));

export const MARKETS = ['追热门赛道', '差异化蓝海', '稳健中庸'];

export interface TopicForm {
  idea: string;
  genre: string;
  audience: string;
  length: string;
  market: string;
}

export const INITIAL_TOPIC_FORM: TopicForm = { idea: '', genre: '不限', audience: '男频', length: '长篇（多卷）', market: '追热门赛道' };

/** The fields a change of content type resets; idea and market stay. */
export function formForType(contentType: string): Pick<TopicForm, 'genre' | 'audience' | 'length'> {
  const p = topicPreset(contentType);
  return { genre: '不限', audience: p.audiences[0], length: p.lengths[0] };
}

/** Chat providers with a key; only these can be asked. */
export const usableProviders = (providers: readonly ApiProvider[]) => providers.filter((p) => p.kind === 'chat' && p.has_key);

/** The provider to preselect: the default one, else the first. */
export function defaultProviderId(usable: readonly ApiProvider[]): number | null {
  return (usable.find((p) => p.is_default) ?? usable[0])?.id ?? null;
}

export function topicRequest(form: TopicForm, contentType: string, providerId: number | null, count?: number): TopicRequest {
  const r: TopicRequest = {
    provider_id: providerId,
    genre: form.genre,
    audience: form.audience,
    length: form.length,
    market: form.market,
    content_type: contentType,
  };
  const idea = (form.idea ?? '').trim();
  if (idea) r.idea = idea;
  if (count !== undefined) r.count = count;
  return r;
}

/** What the page shows for a failure's text. */
export function topicErrorText(text: string): string {
  if (text.includes('尚未配置') || text.includes('API Key')) return '还没有可用的 AI 供应商，请先去设置页配置 API Key';
  if (text.includes('解析失败')) return 'AI 返回的内容格式异常，请点「换一批」重试';
  return text;
}

/**
 * The proposals a card can show: one without a title ("《》") offers nothing
 * to adopt, so it is left out and counted.
 */
export function keptTopics(list: readonly TopicSuggestion[]): { kept: TopicSuggestion[]; skipped: number } {
  const kept = list.filter((t) => (t.title ?? '').trim() !== '');
  return { kept, skipped: list.length - kept.length };
}

/** What the page says of a batch, by what it kept and left out; null when all were kept. */
export function batchNotice(kept: number, skipped: number): { level: 'warning' | 'info'; text: string } | null {
  if (kept === 0 && skipped === 0) return { level: 'warning', text: '没有生成选题，换个灵感或偏好再试' };
  if (kept === 0) return { level: 'warning', text: `AI 返回的 ${skipped} 个选题都没有书名，已略过，请点「换一批」重试` };
  if (skipped > 0) return { level: 'info', text: `已略过 ${skipped} 个没有书名的选题` };
  return null;
}

export const UNTITLED_REPLACEMENT = 'AI 返回的选题没有书名，这张卡片没有替换，可再点一次';

// ---- the page's state ----

export interface TopicPage {
  contentType: string;
  form: TopicForm;
  /** The provider picked in the select; null: the default usable one. */
  providerId: number | null;
  /** The card being replaced and its request, which a second click stops. */
  replacing: { index: number; requestId: string } | null;
  adopting: TopicSuggestion | null;
  title: string;
  busy: boolean;
}

export const INITIAL_TOPIC_PAGE: TopicPage = {
  contentType: 'novel',
  form: INITIAL_TOPIC_FORM,
  providerId: null,
  replacing: null,
  adopting: null,
  title: '',
  busy: false,
};

export type TopicPageEvent =
  | { type: 'contentType'; contentType: string }
  | { type: 'form'; patch: Partial<TopicForm> }
  | { type: 'replaced'; requestId: string }
  | { type: 'adopt'; topic: TopicSuggestion | null };

export const topicPageReducer = withFields(function topicPageReducer(s: TopicPage, e: TopicPageEvent): TopicPage {
  switch (e.type) {
    case 'contentType':
      return { ...s, contentType: e.contentType, form: { ...s.form, ...formForType(e.contentType) } };
    case 'form':
      return { ...s, form: { ...s.form, ...e.patch } };
    case 'replaced':
      return s.replacing?.requestId === e.requestId ? { ...s, replacing: null } : s;
    case 'adopt':
      return { ...s, adopting: e.topic, title: e.topic?.title ?? s.title };
  }
});
