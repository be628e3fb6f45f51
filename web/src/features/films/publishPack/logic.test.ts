import { describe, expect, it } from 'vitest';
import type { AiSummary, PublishPackResult } from '../../../api/types';
import { exportButtonText, filesText, PACK_FOLDER_TITLE, runPackExport, summaryRows, summaryText } from './logic';

const summary: AiSummary = {
  film_shots: 3,
  text: { ai: 2, user: 1, none: 0, unknown: 0 },
  visual: { ai: 1, user: 1, none: 0, unknown: 1 },
  voice: { ai: 0, user: 0, none: 3, unknown: 0 },
  any_ai_shots: 2,
};
const result: PublishPackResult = {
  dir: '/out/雨夜_发布清单_20260102-030405',
  files: ['成片.mp4', '发布说明.md', '分镜清单.csv'],
  notices: ['未生成封面：本作品还没有生成过封面（说明文件里已写明）'],
  ai_summary: summary,
  pack_notice: '本清单只汇总…',
  ai_label_notice: '各平台对 AI 生成内容可能有标注要求，请按平台规则自行确认。',
};

describe('texts', () => {
  it('names the button by whether a pack was made', () => {
    expect(exportButtonText(false)).toBe('选择文件夹并导出…');
    expect(exportButtonText(true)).toBe('再导出一份…');
  });

  it('joins the files and counts the shots', () => {
    expect(filesText(result.files)).toBe('成片.mp4、发布说明.md、分镜清单.csv');
    expect(summaryText(summary)).toBe(
      'AI 参与汇总：进入成片的镜头 3 个，其中 2 个至少有一类内容判定为 AI 生成（逐镜明细见发布说明.md 与分镜清单.csv）',
    );
  });

  it('lays the counts out as three rows in their order', () => {
    expect(summaryRows(summary).map((r) => [r.label, r.ai, r.user, r.none, r.unknown])).toEqual([
      ['文案（旁白 / 对白）', 2, 1, 0, 0],
      ['画面（图 / 视频）', 1, 1, 0, 1],
      ['配音', 0, 0, 3, 0],
    ]);
  });
});

describe('one export', () => {
  it.each([
    ['a cancelled dialog', null, 'cancelled'],
    ['an empty pick', [], 'cancelled'],
    ['a folder', '/out', 'done'],
    ['a folder list', ['/out', '/other'], 'done'],
  ] as const)('%s: %s', async (_name, picked, kind) => {
    const asked: string[] = [];
    const sent: string[] = [];
    const outcome = await runPackExport(
      async (title) => {
        asked.push(title);
        return picked as string | string[] | null;
      },
      async (dir) => {
        sent.push(dir);
        return result;
      },
    );
    expect(outcome.kind).toBe(kind);
    expect(asked).toEqual([PACK_FOLDER_TITLE]);
    expect(sent).toEqual(kind === 'done' ? ['/out'] : []);
    if (outcome.kind === 'done') expect(outcome.result).toBe(result);
  });

  it('reports a refused export and a failed dialog as failures', async () => {
    const refusal = new Error('本章还没有成片，请先生成本章成片再导出发布清单');
    const refused = await runPackExport(async () => '/out', async () => Promise.reject(refusal));
    expect(refused).toEqual({ kind: 'failed', error: refusal });
    const broken = await runPackExport(async () => Promise.reject(new Error('dialog')), async () => result);
    expect(broken.kind).toBe('failed');
  });
});
