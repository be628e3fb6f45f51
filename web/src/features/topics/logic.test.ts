import { describe, expect, it } from 'vitest';
import type { ApiProvider, TopicSuggestion } from '../../api/types';
import { batchNotice, keptTopics, INITIAL_TOPIC_FORM, defaultProviderId, formForType, topicErrorText, topicRequest, usableProviders } from './logic';

describe('topicErrorText', () => {
  it.each([
    ['尚未配置聊天 AI 供应商，请在 设置 → 聊天 添加并启用', '还没有可用的 AI 供应商，请先去设置页配置 API Key'],
    ['缺少 API Key', '还没有可用的 AI 供应商，请先去设置页配置 API Key'],
    ['选题解析失败：不是 JSON', 'AI 返回的内容格式异常，请点「换一批」重试'],
    ['网络超时', '网络超时'],
  ])('%s', (text, want) => expect(topicErrorText(text)).toBe(want));
});

describe('formForType', () => {
  it('resets genre, audience and length to the new type’s first choices', () => {
    expect(formForType('kids')).toEqual({ genre: '不限', audience: '0-3岁', length: '约8页' });
    expect(formForType('novel')).toEqual({ genre: '不限', audience: '男频', length: '长篇（多卷）' });
  });
});

describe('providers', () => {
  const p = (id: number, kind: string, has_key: boolean, is_default = false) => ({ id, kind, has_key, is_default }) as ApiProvider;

  it('counts only chat providers with a key and prefers the default one', () => {
    expect(usableProviders([p(1, 'chat', false, true), p(2, 'image', true)])).toEqual([]);
    const usable = usableProviders([p(1, 'chat', false, true), p(2, 'chat', true), p(3, 'chat', true, true)]);
    expect(usable.map((x) => x.id)).toEqual([2, 3]);
    expect(defaultProviderId(usable)).toBe(3);
    expect(defaultProviderId(usable.slice(0, 1))).toBe(2);
    expect(defaultProviderId([])).toBeNull();
  });
});

describe('topicRequest', () => {
  it('leaves out a blank idea and the count of a full batch', () => {
    const r = topicRequest({ ...INITIAL_TOPIC_FORM, idea: '   ' }, 'novel', 4);
    expect(r).toEqual({ provider_id: 4, genre: '不限', audience: '男频', length: '长篇（多卷）', market: '追热门赛道', content_type: 'novel' });
    expect(topicRequest({ ...INITIAL_TOPIC_FORM, idea: ' 废柴逆袭 ' }, 'kids', 4, 1)).toMatchObject({ idea: '废柴逆袭', count: 1 });
  });
});

describe('proposals without a title', () => {
  const topic = (title: string) => ({ title, genre: '都市', logline: '一句话' }) as TopicSuggestion;
  it.each([
    [[topic('雨巷'), topic('夜航')], 2, null],
    [[topic('雨巷'), topic('  ')], 1, { level: 'info', text: '已略过 1 个没有书名的选题' }],
    [[topic(''), topic(''), topic('')], 0, { level: 'warning', text: 'AI 返回的 3 个选题都没有书名，已略过，请点「换一批」重试' }],
    [[], 0, { level: 'warning', text: '没有生成选题，换个灵感或偏好再试' }],
  ])('%j keeps %i', (list, n, notice) => {
    const { kept, skipped } = keptTopics(list);
    expect(kept.map((t) => t.title)).toEqual(list.map((t) => t.title).filter((t) => t.trim() !== ''));
    expect(kept).toHaveLength(n);
    expect(batchNotice(kept.length, skipped)).toEqual(notice);
  });
});
