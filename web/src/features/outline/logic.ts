// The outline page's texts and rules by mode, and the reading of the streamed
// outline for the preview.
import type { OutlineRequest } from '../../api/records';

export interface OutlineChapter {
  title: string;
  summary: string;
}

export interface OutlineVolume {
  volume: string;
  chapters: OutlineChapter[];
}

const LEADING_NUMBER = /^\d+\s*[.、)）：:]\s*/u;

/** Volumes and chapters as the preview shows them. */
export function parseOutline(text: string): OutlineVolume[] {
  const volumes: OutlineVolume[] = [];
  const open = (volume: string) => {
    const v = { volume, chapters: [] };
    volumes.push(v);
    return v;
  };
  let current: OutlineVolume | null = null;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    if (line.startsWith('#')) {
      current = open(line.replace(/^#+/, '').trim());
      continue;
    }
    const bar = line.includes('|') || line.includes('｜');
    if (line.startsWith('第') && line.includes('卷') && !bar && [...line].length <= 20) {
      current = open(line);
      continue;
    }
    const parts = line.replace(LEADING_NUMBER, '').split(/[|｜]/);
    const title = parts[0].trim();
    if (!title) continue;
    const summary = (parts[1] ?? '').trim();
    (current ??= open('')).chapters.push({ title, summary });
  }
  return volumes;
}

export const chapterTotal = (volumes: readonly OutlineVolume[]) => volumes.reduce((n, v) => n + v.chapters.length, 0);

/** The one chapter text of the single layout; the raw text when nothing parsed. */
export function singleChapterText(raw: string): string {
  const chapters = parseOutline(raw).flatMap((v) => v.chapters);
  if (chapters.length === 0) return raw;
  return chapters
    .map((c) => `【${c.title}】\n${c.summary ? `（要点：${c.summary}）\n` : ''}`)
    .join('\n');
}

export type Layout = 'series' | 'single';

/** The page's mode: novel, script, or script with picture-book wording. */
export interface Mode {
  script: boolean;
  kids: boolean;
  layout: Layout;
}

export function modeOf(contentType: string | null | undefined, layout: Layout): Mode {
  const script = !!contentType && contentType !== 'novel';
  return { script, kids: script && contentType === 'kids', layout };
}

export const GENRES = ['玄幻', '武侠', '都市', '科幻', '悬疑', '奇幻', '历史'];
export const NOVEL_LENGTHS = ['长篇（多卷）', '中篇', '短篇'];
export const KIDS_LENGTHS = ['约8页', '约12页', '约16页', '约24页'];
export const VIDEO_LENGTHS = ['约1分钟', '短·约3分钟', '中·约8分钟', '长·10分钟+'];
export const PERSPECTIVES = ['第三人称', '第一人称'];
export const TONES = ['热血爽文', '沉郁史诗', '轻松诙谐', '悬疑烧脑'];
export const NOVEL_COUNTS = ['不限', '10', '20', '30', '50', '80'];
export const SCRIPT_COUNTS = ['不限', '3', '5', '6', '8', '10', '12'];

/** The genre list with the work's own genre first when it is not in it. */
export function genreOptions(workGenre: string | null | undefined): string[] {
  const g = (workGenre ?? '').trim();
  return g && !GENRES.includes(g) ? [g, ...GENRES] : GENRES;
}

export function lengthOptions(m: Mode): string[] {
  if (!m.script) return NOVEL_LENGTHS;
  return m.kids ? KIDS_LENGTHS : VIDEO_LENGTHS;
}

export const countOptions = (m: Mode) => (m.script ? SCRIPT_COUNTS : NOVEL_COUNTS);

export function countLabel(value: string, m: Mode): string {
  if (value === '不限') return value;
  if (!m.script) return `约 ${value} 章`;
  if (m.kids) return m.layout === 'series' ? `约 ${value} 个故事` : `约 ${value} 页`;
  return m.layout === 'series' ? `约 ${value} 集` : `约 ${value} 段`;
}

export function premiseTexts(m: Mode): { label: string; missing: string } {
  if (!m.script) return { label: '一句话设定', missing: '请输入一句话设定' };
  if (m.layout === 'series') {
    return m.kids ? { label: '合集主题', missing: '请输入故事主题' } : { label: '系列主题', missing: '请输入系列主题' };
  }
  return m.kids ? { label: '故事主题', missing: '请输入故事主题' } : { label: '一句话核心', missing: '请输入这条视频的核心' };
}

/** The texts that change with the mode. */
export function pageTexts(m: Mode) {
  const pick = <T,>(novel: T, script: T, kids: T) => (!m.script ? novel : m.kids ? kids : script);
  const series = m.layout === 'series';
  return {
    heading: pick('大纲生成器', '脚本结构生成器', '绘本结构规划'),
    generate: pick('生成大纲', '生成脚本结构', '生成绘本结构'),
    previewTitle: pick('大纲预览', '脚本结构预览', '绘本结构预览'),
    caption: pick('可在下方微调原文 · 采纳后进入设定集步骤', '可在下方微调脚本原文 · 采纳后进入写作', '可在下方微调故事原文 · 采纳后进入创作'),
    adopt: pick('采纳大纲 → 下一步：设定集', '采纳脚本 → 开始写作', '采纳 → 开始创作'),
    empty: pick(
      '填写左侧设定，点「生成大纲」，AI 将流式产出分卷与章纲',
      '填写左侧设定，点「生成脚本结构」，AI 将产出脚本段落/分集结构',
      '填写左侧设定，点「生成绘本结构」，AI 将产出绘本分页/合集结构',
    ),
    blank: m.script ? '还没有脚本内容' : '还没有大纲内容',
    lengthLabel: !m.script ? '篇幅' : m.kids ? (series ? '每本篇幅' : '篇幅') : series ? '每集时长' : '目标时长',
    countLabel: !m.script ? '章节数' : m.kids ? (series ? '故事数' : '页数') : series ? '分集数' : '段落数',
    layoutOptions: m.kids
      ? [
          { value: 'series', label: '合集 · 多个小故事' },
          { value: 'single', label: '单本绘本' },
        ]
      : [
          { value: 'series', label: '系列 · 多条短视频' },
          { value: 'single', label: '单条视频' },
        ],
    layoutHint: m.kids
      ? series
        ? '把主题拆成多个小故事，每个故事一本（各自出图成片）'
        : '只做一本完整绘本（分页出图）'
      : series
        ? '把主题拆成多个分集，每集一条独立短视频（各自成片，1 分钟更省成本）'
        : '只做一条完整视频（段落作内部分镜切分）',
    info: infoPieces(m),
  };
}

function infoPieces(m: Mode): [string, string, string] {
  if (!m.script) return ['满意后采纳大纲，先产出', ' 角色 / 世界观 / 时间线 ', '设定，再生成章节骨架。'];
  if (m.kids) {
    return m.layout === 'series'
      ? ['满意后采纳，按故事', '建多个章节', '，逐个写故事、各自拆页出图成片。']
      : ['满意后采纳，整本', '建一个章节', '，写完故事拆页出图（可去设定集定主角）。'];
  }
  return m.layout === 'series'
    ? ['满意后采纳，按分集', '建多个章节', '，逐集写口播稿、各自拆分镜成片（不用设定集）。']
    : ['满意后采纳，整条脚本', '建一个章节', '，逐段写口播稿（不用设定集）。'];
}

export interface OutlineForm {
  premise: string;
  genre: string;
  length: string;
  perspective: string;
  tone: string;
  chapterCount: string;
}

export const INITIAL_FORM: OutlineForm = {
  premise: '',
  genre: '玄幻',
  length: '长篇（多卷）',
  perspective: '第三人称',
  tone: '热血爽文',
  chapterCount: '不限',
};

/** The `ai_generate_outline` request; script mode sends only premise, length and count of the form. */
export function outlineRequest(
  form: OutlineForm,
  m: Mode,
  project: { id: number; content_type?: string | null } | null,
): OutlineRequest {
  const r: OutlineRequest = { premise: form.premise };
  if (project) r.project_id = project.id;
  if (!m.script) {
    r.genre = form.genre;
    r.length = form.length;
    r.perspective = form.perspective;
    r.tone = form.tone;
  } else {
    r.length = form.length;
  }
  if (form.chapterCount !== '不限') r.chapter_count = Number(form.chapterCount);
  if (project?.content_type) r.content_type = project.content_type;
  if (m.script) r.content_mode = m.layout;
  return r;
}

export interface TopicPrefs {
  genre?: string;
  length?: string;
}

/** The form as the page opens, from the hand-over records and the work. */
export function initialForm(
  m: Mode,
  pendingPremise: unknown,
  pendingPrefs: unknown,
  work: { summary?: string | null; genre?: string | null } | null,
): OutlineForm {
  const form = { ...INITIAL_FORM };
  const premise = typeof pendingPremise === 'string' && pendingPremise !== '' ? pendingPremise : null;
  if (premise !== null) form.premise = premise;
  const prefs = pendingPrefs && typeof pendingPrefs === 'object' ? (pendingPrefs as TopicPrefs) : null;
  if (prefs) {
    if (typeof prefs.genre === 'string' && prefs.genre) form.genre = prefs.genre;
    if (typeof prefs.length === 'string' && prefs.length) form.length = prefs.length;
  }
  const lengths = lengthOptions(m);
  if (m.script && !lengths.includes(form.length)) form.length = lengths[0];
  if (premise === null && work?.summary && form.premise === '') form.premise = work.summary;
  const genre = (work?.genre ?? '').trim();
  if (!prefs && genre && form.genre === '玄幻') form.genre = genre;
  return form;
}

/** What failed, in the words of the button that started it: "生成大纲失败：…". */
export const failureTitle = (label: string, error: string) => `${label}失败：${error}`;

export interface OutlineNotice {
  type: 'warning' | 'error' | 'info';
  title: string;
  description?: string;
}

/**
 * What the preview says of the last run: a stop or failure after some text
 * (the outline is incomplete), or a failure or stop before any text, when the
 * outline on show, if any, is the one from before.
 */
export function outlineNotice(
  slot: { generating: boolean; error: string | null; received: boolean; output: string },
  label: string,
  stopped: string,
): OutlineNotice | null {
  if (slot.generating || slot.error === null) return null;
  if (slot.received && slot.output.trim() !== '') {
    const head = slot.error === stopped ? '已停止生成' : `生成中断：${slot.error}`;
    const how = slot.error === stopped ? '停止前' : '中断处';
    return {
      type: 'warning',
      title: head,
      description: `上面的大纲只到${how}为止，并不完整。可点「重新生成」，或在原文里补全后再采纳。`,
    };
  }
  if (slot.error === stopped) return { type: 'info', title: '已停止生成' };
  return { type: 'error', title: failureTitle(label, slot.error) };
}

/** A partial outline asks before it is adopted. */
export const isPartial = (n: OutlineNotice | null) => n?.type === 'warning';

export interface OutlinePage {
  layout: Layout;
  adopting: boolean;
}
