import { describe, expect, it } from 'vitest';
import { countLabel, initialForm, modeOf, outlineNotice, outlineRequest, parseOutline, singleChapterText, INITIAL_FORM } from './logic';

describe('parseOutline', () => {
  it.each([
    ['第一卷 风起', [{ volume: '第一卷 风起', chapters: [] }]],
    ['第一卷|风起', [{ volume: '', chapters: [{ title: '第一卷', summary: '风起' }] }]],
    // 21 characters: too long for a volume line.
    ['第一卷' + '字'.repeat(18), [{ volume: '', chapters: [{ title: '第一卷' + '字'.repeat(18), summary: '' }] }]],
    ['第一卷' + '字'.repeat(17), [{ volume: '第一卷' + '字'.repeat(17), chapters: [] }]],
    ['3、 夜袭 | 主角潜入', [{ volume: '', chapters: [{ title: '夜袭', summary: '主角潜入' }] }]],
    ['3、 夜袭 | 主角潜入｜余下', [{ volume: '', chapters: [{ title: '夜袭', summary: '主角潜入' }] }]],
    ['12） 归来：回家', [{ volume: '', chapters: [{ title: '归来：回家', summary: '' }] }]],
    ['## 卷二 \n\n  | 只有章纲\n1. 开端', [{ volume: '卷二', chapters: [{ title: '开端', summary: '' }] }]],
  ])('%j', (text, want) => {
    expect(parseOutline(text)).toEqual(want);
  });

  it('keeps chapters under the volume they follow', () => {
    const v = parseOutline('# 第一卷 风起\n1. 出山 | 下山\n2. 入城\n第二卷 云涌\n1. 夜袭｜潜入');
    expect(v.map((x) => [x.volume, x.chapters.map((c) => c.title)])).toEqual([
      ['第一卷 风起', ['出山', '入城']],
      ['第二卷 云涌', ['夜袭']],
    ]);
  });
});

describe('singleChapterText', () => {
  it('writes one block per chapter, the summary as a note', () => {
    expect(singleChapterText('# 开场\n1. 钩子 | 一句抓人\n2. 正题')).toBe('【钩子】\n（要点：一句抓人）\n\n【正题】\n');
  });
  it('keeps the raw text when nothing parses', () => {
    expect(singleChapterText('# 只有卷\n\n')).toBe('# 只有卷\n\n');
  });
});

describe('the request and the count labels', () => {
  const work = { id: 7, content_type: 'science_video' };
  it('script mode sends premise, length, count, type and layout only', () => {
    const m = modeOf('science_video', 'single');
    const form = { ...INITIAL_FORM, premise: '黑洞', length: '约1分钟', chapterCount: '5' };
    expect(outlineRequest(form, m, work)).toEqual({
      project_id: 7,
      premise: '黑洞',
      length: '约1分钟',
      chapter_count: 5,
      content_type: 'science_video',
      content_mode: 'single',
    });
  });
  it('novel mode without a work sends the whole form and no count for 不限', () => {
    const r = outlineRequest({ ...INITIAL_FORM, premise: 'p' }, modeOf(undefined, 'series'), null);
    expect(r).toEqual({ premise: 'p', genre: '玄幻', length: '长篇（多卷）', perspective: '第三人称', tone: '热血爽文' });
  });
  it.each([
    ['novel', 'series', '约 10 章'],
    ['kids', 'series', '约 10 个故事'],
    ['kids', 'single', '约 10 页'],
    ['course', 'series', '约 10 集'],
    ['course', 'single', '约 10 段'],
  ] as const)('%s %s', (type, layout, want) => {
    expect(countLabel('10', modeOf(type, layout))).toBe(want);
    expect(countLabel('不限', modeOf(type, layout))).toBe('不限');
  });
});

describe('initialForm', () => {
  it('a topic hand-over wins over the work summary and genre', () => {
    const f = initialForm(modeOf('novel', 'series'), '一句 logline', { genre: '悬疑', length: '中篇' }, {
      summary: '后来的简介',
      genre: '都市',
    });
    expect([f.premise, f.genre, f.length]).toEqual(['一句 logline', '悬疑', '中篇']);
  });
  it('without a hand-over the work fills premise and genre; script lengths fall back', () => {
    const f = initialForm(modeOf('kids', 'series'), null, null, { summary: '小熊', genre: ' 童话故事 ' });
    expect([f.premise, f.genre, f.length]).toEqual(['小熊', '童话故事', '约8页']);
  });
});

describe('outlineNotice', () => {
  const slot = (over: object) => ({ generating: false, error: null, received: true, output: '', ...over });
  it.each([
    ['running', slot({ generating: true, error: null }), null],
    ['complete', slot({ output: '1. 夜袭' }), null],
    ['broke off after text', slot({ error: '网络错误', output: '1. 夜袭' }), { type: 'warning', title: '生成中断：网络错误' }],
    ['stopped after text', slot({ error: '已停止', output: '1. 夜袭' }), { type: 'warning', title: '已停止生成' }],
    // The outline on show is the one before the failed run.
    ['failed before any text', slot({ error: '请求超时', received: false, output: '1. 旧章' }), { type: 'error', title: '生成大纲失败：请求超时' }],
    ['stopped before any text', slot({ error: '已停止', received: false, output: '' }), { type: 'info', title: '已停止生成' }],
  ])('%s', (_, s, want) => {
    const n = outlineNotice(s, '生成大纲', '已停止');
    if (want === null) expect(n).toBeNull();
    else expect(n).toMatchObject(want);
  });
});
