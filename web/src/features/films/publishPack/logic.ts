// Pure decisions of the publish-pack dialog: its texts, the counts table and
// one export run from the folder dialog to the result.
import type { AiSummary, PublishPackResult, RoleCounts } from '../../../api/types';

export const PACK_DIALOG_TITLE = '导出发布清单';
export const PACK_FOLDER_TITLE = '选择发布清单的导出位置（会在里面新建一个文件夹）';
export const PACK_INTRO = '会在所选文件夹里新建一个「作品名_发布清单_时间」文件夹，放入：';
export const PACK_CONTENTS: readonly string[] = [
  '本章最近一次成功生成的成片（本章还没有成片时请先生成成片）',
  '本作品最近一次生成的封面（没有则跳过，说明里会写明）',
  '发布说明.md：标题候选、话题、商品链接文本、规则式合规体检与事实核对结果、AI 参与汇总、素材来源、授权备注',
  '分镜清单.csv：逐镜的文案 / 画面 / 配音来源，可用表格软件打开',
];
export const PACK_OFFLINE = '只读取本机已有的数据并拷贝文件，不联网、不调用 AI。';

export function exportButtonText(hasResult: boolean): string {
  return hasResult ? '再导出一份…' : '选择文件夹并导出…';
}

export function filesText(files: readonly string[]): string {
  return files.join('、');
}

export function summaryText(s: Pick<AiSummary, 'film_shots' | 'any_ai_shots'>): string {
  return `AI 参与汇总：进入成片的镜头 ${s.film_shots} 个，其中 ${s.any_ai_shots} 个至少有一类内容判定为 AI 生成（逐镜明细见发布说明.md 与分镜清单.csv）`;
}

export const SUMMARY_COLUMNS: ReadonlyArray<{ key: keyof RoleCounts; title: string }> = [
  { key: 'ai', title: 'AI 生成' },
  { key: 'user', title: '用户提供或手动编辑' },
  { key: 'none', title: '无' },
  { key: 'unknown', title: '无法判定' },
];

export interface SummaryRow extends RoleCounts {
  key: 'text' | 'visual' | 'voice';
  label: string;
}

export function summaryRows(s: AiSummary): SummaryRow[] {
  return [
    { key: 'text', label: '文案（旁白 / 对白）', ...s.text },
    { key: 'visual', label: '画面（图 / 视频）', ...s.visual },
    { key: 'voice', label: '配音', ...s.voice },
  ];
}

/** What one click of the export button came to. */
export type PackOutcome = { kind: 'cancelled' } | { kind: 'done'; result: PublishPackResult } | { kind: 'failed'; error: unknown };

/**
 * Asks for the folder, then exports into it. A cancelled dialog exports
 * nothing; a dialog that fails counts as a failed export.
 */
export async function runPackExport(
  pickFolder: (title: string) => Promise<string | string[] | null>,
  exportPack: (destDir: string) => Promise<PublishPackResult>,
): Promise<PackOutcome> {
  try {
    const picked = await pickFolder(PACK_FOLDER_TITLE);
    const dir = Array.isArray(picked) ? picked[0] : picked;
    if (!dir) return { kind: 'cancelled' };
    return { kind: 'done', result: await exportPack(dir) };
  } catch (error) {
    return { kind: 'failed', error };
  }
}
