// The variants' calls and their messages: the queue's list and its row
// operations, the batch creation with its own music, and the export.
import { mediaApi, projectApi, variantApi } from '../../../api/commands';
import { errorText, showError } from '../../../api/errors';
import { platform } from '../../../api/platform';
import type { BgmFileOption, FilmSubtitleOptions, Project, StoryboardShot, ValueLabel, VariantExportItem, VariantFilmStatus } from '../../../api/types';
import { feedback } from '../../../lib/feedback';
import { asParams, withoutMissingShots, type VariantParams } from './logic';

const AUDIO_EXTENSIONS = ['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg'];

/** The chapter's variants with their render states, or the reason they could not be read. */
export const listVariants = (chapterId: number): Promise<{ rows: VariantFilmStatus[] } | { error: string }> =>
  variantApi.listVariantFilms(chapterId).then(
    (rows) => ({ rows }),
    (e) => ({ error: errorText(e) }),
  );

export const bgmFiles = (projectId: number): Promise<BgmFileOption[]> => variantApi.listProjectBgmFiles(projectId).catch(() => []);
export const subtitleOptions = (projectId: number): Promise<FilmSubtitleOptions | null> => mediaApi.getFilmSubtitleOptions(projectId).catch(() => null);
export const projectOf = (projectId: number): Promise<Project | null> => projectApi.getProject(projectId).catch(() => null);

/** Runs a row operation; a failure is shown. */
async function shown(work: () => Promise<unknown>): Promise<boolean> {
  try {
    await work();
    return true;
  } catch (e) {
    showError(e);
    return false;
  }
}

export const cancelVariant = (id: number) => shown(() => variantApi.cancelVariantFilm(id));

export const deleteVariant = (r: VariantFilmStatus) =>
  shown(async () => {
    await variantApi.deleteFilmVariant(r.variant.id);
    feedback().message.success(`已删除变体「${r.variant.name}」`);
  });

/** Drops the shots the chapter no longer has from a variant's order. */
export async function pruneVariantShots(r: VariantFilmStatus, shots: readonly StoryboardShot[]): Promise<void> {
  const params = asParams(r.variant.params);
  if (!params) return;
  await shown(async () => {
    await variantApi.updateFilmVariant(r.variant.id, { params: withoutMissingShots(params, shots) });
    feedback().message.success('已移除失效镜头');
  });
}

export const renameVariant = (id: number, name: string) => shown(() => variantApi.updateFilmVariant(id, { name }));

/** A music file of the writer's for the variants only; its stored path, or null. */
export async function importVariantMusic(projectId: number): Promise<string | null> {
  try {
    const picked = await platform.openDialog({ filters: [{ name: '音频', extensions: AUDIO_EXTENSIONS }] });
    const src = Array.isArray(picked) ? picked[0] : picked;
    if (!src) return null;
    const path = await variantApi.importVariantBgm(projectId, src);
    feedback().message.success('音频已导入（不会改作品自己的背景音乐）');
    return path;
  } catch (e) {
    showError(e);
    return null;
  }
}

export interface NewVariant {
  name: string;
  params: VariantParams;
  seed?: number;
}

/** Creates the variants in order, stopping at the first refusal (said with how many were made). */
export async function createVariants(projectId: number, chapterId: number, wanted: readonly NewVariant[]): Promise<Array<{ id: number; name: string }>> {
  const made: Array<{ id: number; name: string }> = [];
  for (const c of wanted) {
    try {
      const v = await variantApi.createFilmVariant({
        project_id: projectId,
        chapter_id: chapterId,
        name: c.name,
        params: c.params,
        ...(c.seed !== undefined ? { seed: c.seed } : {}),
      });
      made.push({ id: v.id, name: v.name });
    } catch (e) {
      feedback().message.error(`${made.length > 0 ? `已建 ${made.length} 个，` : ''}第 ${made.length + 1} 个没建成：${errorText(e)}`, 8);
      break;
    }
  }
  if (made.length > 0) feedback().message.success(`已新建 ${made.length} 个变体并加入渲染队列`);
  return made;
}

// ---- the export ----

export interface CoverChoices {
  candidates: string[];
  styles: ValueLabel[];
  style: string | undefined;
}

/** The cover titles (default first, no repeats) and styles the export may use; null when unread. */
export async function coverChoices(projectId: number, chapterId: number): Promise<CoverChoices | null> {
  try {
    const o = await mediaApi.getFilmCoverOptions(projectId, chapterId);
    const list = [o.default_title, ...(o.title_candidates ?? [])].map((t) => (t ?? '').trim()).filter(Boolean);
    return { candidates: [...new Set(list)], styles: o.styles ?? [], style: o.default_style || o.styles?.[0]?.value };
  } catch {
    return null;
  }
}

export type ExportRequest = Parameters<typeof variantApi.exportVariantFilms>[0];

/** The file names an export would write, or why it cannot. */
export const planExport = (request: ExportRequest): Promise<{ items: VariantExportItem[] } | { error: string }> =>
  variantApi.exportVariantFilms({ ...request, dry_run: true }).then(
    (r) => ({ items: r.items }),
    (e) => ({ error: errorText(e) }),
  );

/** Copies the films (and covers); null after a failure (shown). */
export async function runExport(request: ExportRequest): Promise<VariantExportItem[] | null> {
  try {
    const r = await variantApi.exportVariantFilms({ ...request, dry_run: false });
    const bad = r.items.filter((i) => i.error).length;
    if (bad === 0) feedback().message.success(`已导出 ${r.items.length} 个变体成片`);
    else feedback().message.warning(`已导出 ${r.items.length - bad} 个，${bad} 个没有导出成功（见列表）`);
    return r.items;
  } catch (e) {
    showError(e);
    return null;
  }
}

export async function pickExportFolder(): Promise<string | null> {
  try {
    const picked = await platform.openDialog({ directory: true, title: '选择变体成片的导出位置' });
    return (Array.isArray(picked) ? picked[0] : picked) ?? null;
  } catch (e) {
    showError(e);
    return null;
  }
}
