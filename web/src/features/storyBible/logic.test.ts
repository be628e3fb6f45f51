import { describe, expect, it } from 'vitest';
import {
  aiFillMessage,
  checkReport,
  codePoints,
  joinChapterTexts,
  keptFindings,
  mergeCard,
  renameMessage,
  withoutEmpty,
  writtenChapters,
  type CharacterForm,
} from './logic';

describe('rename', () => {
  it.each([
    [{ chapters: 2, contents: 1, settings: 3, shots: 4, project: 1 }, '已替换：章节 2（其中正文 1） · 设定 3 · 分镜 4 · 作品简介'],
    [{ chapters: 1, contents: 1, settings: 0, shots: 0, project: 0 }, '已替换：章节 1（其中正文 1）'],
    [{ chapters: 0, contents: 0, settings: 0, shots: 0, project: false }, '其他地方没有出现旧名'],
    [null, '其他地方没有出现旧名'],
  ])('%j reads %j', (r, text) => {
    expect(renameMessage(r)).toBe(text);
  });

  it('counts a name in code points', () => {
    expect([codePoints('林'), codePoints('林夜'), codePoints('𠀋')]).toEqual([1, 2, 1]);
  });
});

describe('AI card fill', () => {
  const form: CharacterForm = {
    name: '林夜',
    role: '主角',
    one_liner: '少年',
    traits: ['旧'],
    appearance: '旧外貌',
    personality: '旧性格',
    relations: '旧关系',
    notes: '旧备注',
  };

  it('keeps role and one-liner the card leaves empty and overwrites the rest', () => {
    expect(mergeCard(form, { role: ' ', one_liner: '', appearance: '黑发', traits: ['冷峻'] })).toEqual({
      ...form,
      appearance: '黑发',
      personality: '',
      relations: '',
      traits: ['冷峻'],
      notes: '',
    });
    expect(mergeCard(form, { role: '反派', one_liner: '夜行者' })).toMatchObject({ role: '反派', one_liner: '夜行者' });
  });

  it.each([
    [true, true, 'AI 已补全并生成出图提示词、配音音色，可微调后保存'],
    [false, true, 'AI 已补全并生成配音音色，可微调后保存'],
    [false, false, 'AI 已补全，可微调后保存'],
  ])('prompt %s, voice %s', (p, v, text) => {
    expect(aiFillMessage(p, v)).toBe(text);
  });

  it('leaves out members without a value', () => {
    expect(withoutEmpty({ project_id: 1, name: '林夜', hint: '  ', traits: [], appearance: undefined, n: 0 })).toEqual({
      project_id: 1,
      name: '林夜',
      n: 0,
    });
  });
});

describe('drafts and the consistency check', () => {
  it('joins the non-empty chapter texts with a blank line', () => {
    expect(joinChapterTexts([{ content: '甲' }, { content: '' }, { content: null }, { content: '乙' }])).toBe('甲\n\n乙');
    expect(joinChapterTexts([{ content: '' }])).toBe('');
  });

  it('checks chapters with a count or a text and keeps conflicts and seams', () => {
    expect(writtenChapters([{ id: 1, word_count: 3 }, { id: 2, word_count: 0, content: ' \n' }, { id: 3, content: '字' }]).map((c) => c.id)).toEqual([1, 3]);
    const f = (level: string) => ({ level, location: '', issue: '' });
    expect(keptFindings([f('冲突'), f('建议'), f('衔接')]).map((x) => x.level)).toEqual(['冲突', '衔接']);
    expect(checkReport([])).toBe('体检完成：未发现明显的设定冲突/衔接问题');
    expect(checkReport([{ findings: [f('冲突'), f('衔接')] }, { findings: [f('冲突')] }])).toBe('体检完成：2 章共 3 处待核对');
  });
});
