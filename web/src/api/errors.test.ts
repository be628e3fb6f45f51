import { describe, expect, it } from 'vitest';
import {
  errorCode,
  errorText,
  handleProviderNotConfigured,
  handleVoiceNotConfigured,
  isCancelled,
  needsWork,
  normalizeError,
  shown,
} from './errors';
import { recordingFeedback } from '../test/fakeTransport';

describe('normalizeError', () => {
  it.each([
    ['a command error object', { code: 'NOT_FOUND', message: '未找到: 工程 7 不存在' }, { code: 'NOT_FOUND', message: '未找到: 工程 7 不存在' }],
    ['kind kept when text', { code: 'PROVIDER_NOT_CONFIGURED', message: 'm', kind: 'tts' }, { code: 'PROVIDER_NOT_CONFIGURED', message: 'm', kind: 'tts' }],
    ['kind dropped when not text', { code: 'X', message: 'm', kind: 3 }, { code: 'X', message: 'm' }],
    ['object without code', { message: 'boom' }, { code: 'UNKNOWN', message: 'boom' }],
    ['numeric message turned to text', { code: 'X', message: 42 }, { code: 'X', message: '42' }],
    ['an Error', new Error('网络断了'), { code: 'UNKNOWN', message: '网络断了' }],
    ['dispatcher text', 'Command x not found', { code: 'UNKNOWN', message: 'Command x not found' }],
    ['JSON text of a command error', '{"code":"NOT_FOUND","message":"未找到: 章节 3 不存在"}', { code: 'NOT_FOUND', message: '未找到: 章节 3 不存在' }],
    ['JSON text with an empty code', '{"code":"","message":"x"}', { code: 'UNKNOWN', message: '{"code":"","message":"x"}' }],
    ['JSON text that is no error', '[1,2]', { code: 'UNKNOWN', message: '[1,2]' }],
    ['a number', 404, { code: 'UNKNOWN', message: '404' }],
    ['null', null, { code: 'UNKNOWN', message: 'null' }],
  ])('%s', (_, input, expected) => {
    expect(normalizeError(input)).toEqual(expected);
  });
});

describe('errorText', () => {
  it.each([
    [{ code: 'NOT_FOUND', message: '未找到: 工程 7 不存在' }, '工程 7 不存在'],
    ['{"code":"NOT_FOUND","message":"未找到: 工程 7 不存在"}', '工程 7 不存在'],
    [{ code: 'INVALID_INPUT', message: '参数无效: 书名不能为空' }, '书名不能为空'],
    // The prefix goes only with its own code.
    [{ code: 'INTERNAL', message: '未找到: 保留' }, '未找到: 保留'],
    [{ code: 'NOT_FOUND', message: '没有前缀' }, '没有前缀'],
    ['invalid args `id`', 'invalid args `id`'],
    // An unusable model reply says what the writer can do.
    [
      { code: 'INTERNAL', message: '选题解析失败（已修复重试）: 不是 JSON 数组；模型原文: 好的' },
      '选题解析失败（已修复重试）: 不是 JSON 数组；模型原文: 好的（可重试；多次失败请到 设置 → AI 供应商 换一个模型）',
    ],
    [
      { code: 'INTERNAL', message: '分镜解析失败（已修复重试）: 第 1 行第 1 列不是合法 JSON' },
      '分镜解析失败（已修复重试）: 第 1 行第 1 列不是合法 JSON（可重试；多次失败请到 设置 → AI 供应商 换一个模型）',
    ],
  ])('%j → %s', (input, expected) => {
    expect(errorText(input)).toBe(expected);
  });

  it('codes and cancellation', () => {
    expect(errorCode('plain')).toBe('UNKNOWN');
    expect(isCancelled({ code: 'CANCELLED', message: '已取消' })).toBe(true);
    expect(isCancelled({ code: 'INTERNAL', message: '已取消' })).toBe(false);
  });
});

describe('missing provider or voice', () => {
  it.each([
    ['chat', '尚未配置聊天供应商'],
    ['image', '尚未配置生图供应商'],
    ['video', '尚未配置视频供应商'],
    ['tts', '尚未配置AI供应商'],
    [undefined, '尚未配置AI供应商'],
  ])('kind %s titles the dialog %s and leads to the settings', (kind, title) => {
    const rec = recordingFeedback();
    const went: unknown[] = [];
    const err = { code: 'PROVIDER_NOT_CONFIGURED', message: '参数无效: 请先配置', ...(kind ? { kind } : {}) };
    expect(handleProviderNotConfigured(err, (to, o) => went.push([to, o]), rec.feedback)).toBe(true);
    expect(rec.confirms).toHaveLength(1);
    const c = rec.confirms[0] as { title: string; content: string; okText: string; cancelText: string; onOk: () => void };
    expect(c.title).toBe(title);
    expect(c.content).toBe('参数无效: 请先配置');
    expect([c.okText, c.cancelText]).toEqual(['前往配置', '稍后']);
    c.onOk();
    expect(went).toEqual([['/settings', { state: { providerKind: kind ?? '' } }]]);
  });

  it('other errors pass through both handlers untouched', () => {
    const rec = recordingFeedback();
    const nav = () => {
      throw new Error('must not navigate');
    };
    expect(handleProviderNotConfigured('Command x not found', nav, rec.feedback)).toBe(false);
    expect(handleVoiceNotConfigured({ code: 'PROVIDER_NOT_CONFIGURED', message: 'x' }, nav, rec.feedback)).toBe(false);
    expect(rec.confirms).toHaveLength(0);
  });

  it('a missing voice leads to the story bible', () => {
    const rec = recordingFeedback();
    const went: string[] = [];
    expect(handleVoiceNotConfigured({ code: 'VOICE_NOT_CONFIGURED', message: '角色甲、角色乙未配置音色' }, (to) => went.push(to), rec.feedback)).toBe(true);
    const c = rec.confirms[0] as { title: string; content: string; okText: string; onOk: () => void };
    expect([c.title, c.content, c.okText]).toEqual(['部分角色未配置音色', '角色甲、角色乙未配置音色', '前往设定集配置']);
    c.onOk();
    expect(went).toEqual(['/story-bible']);
  });
});

describe('shown and needsWork', () => {
  it('shown resolves true on success and shows the failure text otherwise', async () => {
    const rec = recordingFeedback();
    expect(await shown(async () => 1, rec.feedback)).toBe(true);
    expect(await shown(() => Promise.reject({ code: 'NOT_FOUND', message: '未找到: 章节 3 不存在' }), rec.feedback)).toBe(false);
    expect(rec.messages).toEqual([['error', '章节 3 不存在']]);
  });

  it('needsWork sends a writer without a work to the library, and lets one with a work on', () => {
    const rec = recordingFeedback();
    const went: string[] = [];
    expect(needsWork({ id: 1 }, (to) => went.push(to), rec.feedback)).toBe(false);
    expect(needsWork(null, (to) => went.push(to), rec.feedback)).toBe(true);
    expect(went).toEqual(['/library']);
    expect(rec.messages).toEqual([['warning', '请先在书架选择或新建作品']]);
  });
});
