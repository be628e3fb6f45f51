// The page's command sequences: previews, imports with the optional AI
// story bible, exports, and the file dialogs in front of them.
import { aiApi, bibleApi, cancelAiRequest, chapterApi, ioApi, newRequestId, projectApi } from '../../api/commands';
import { errorText, isCancelled } from '../../api/errors';
import { platform, type DialogFilter } from '../../api/platform';
import type { BatchImportItem, ExportOptions } from '../../api/records';
import type { Project } from '../../api/types';
import { feedback, type Feedback } from '../../lib/feedback';
import { useCurrentWorkStore } from '../../store/currentWork';
import {
  batchMessage,
  exportFileName,
  exportOptionsFor,
  EXPORT_FORMATS,
  joinedText,
  PACKAGE_FILTER,
  packageFileName,
  packageWarningText,
  worksWithoutBible,
  type BatchMode,
  type BatchResult,
  type BatchUnit,
  type ChapterPreview,
  type ExportFormat,
} from './logic';

/** Chosen paths; empty when the dialog was cancelled. */
export async function choosePaths(options: { filter?: DialogFilter; multiple?: boolean; directory?: boolean }) {
  const picked = await platform.openDialog({
    filters: options.filter ? [options.filter] : undefined,
    multiple: options.multiple ?? false,
    directory: options.directory ?? false,
  });
  if (picked === null || picked === undefined) return [];
  return Array.isArray(picked) ? picked : [picked];
}

export async function chooseSavePath(defaultPath: string, filter: DialogFilter): Promise<string | null> {
  return (await platform.saveDialog({ defaultPath, filters: [filter] })) ?? null;
}

export const listWorks = (): Promise<Project[]> => projectApi.listProjects().then((l) => l ?? []);

export const previewSplit = (path: string, rule: string, custom?: string) =>
  ioApi.importSplitPreview(path, rule, custom).then((l) => (l ?? []) as ChapterPreview[]);

export const importNovel = (title: string, path: string, rule: string, custom?: string) =>
  ioApi.importNovel(title, path, rule, custom);

export const previewBatch = (paths: string[], mode: string, rule: string, custom?: string) =>
  ioApi.batchImportPreview(paths, mode, rule, custom).then((l) => (l ?? []) as BatchUnit[]);

export const importBatch = (mode: 'file' | 'folder', rule: string, custom: string | undefined, items: BatchImportItem[]) =>
  ioApi.batchImport({ mode, rule, custom_regex: custom, items });

export const exportNovel = (projectId: number, format: string, dest: string, options?: ExportOptions) =>
  ioApi.exportNovel(projectId, format, dest, options);

export const getWork = (id: number) => projectApi.getProject(id);

/**
 * The AI story bible step of an import, which 停止 ends: the running
 * extraction's transfer is dropped and no further one starts.
 */
export class AiBibleStop {
  private requestId: string | null = null;
  stopped = false;

  /** The id of the next extraction. */
  next(): string {
    this.requestId = newRequestId();
    return this.requestId;
  }

  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    if (this.requestId) cancelAiRequest(this.requestId);
  }
}

/** The extraction was stopped, not failed. */
const wasStopped = (e: unknown, stop: AiBibleStop | undefined) => isCancelled(e) || !!stop?.stopped;

/**
 * Drafts the story bible from the work's chapters and stores it; null when
 * the work has no text or the step was stopped (nothing is stored then).
 * Errors are the caller's to report.
 */
export async function aiBibleFromChapters(projectId: number, stop?: AiBibleStop) {
  const chapters = (await chapterApi.listChapters(projectId)) ?? [];
  const text = joinedText(chapters.map((c) => c.content ?? ''));
  if (text.trim() === '') return null;
  const draft = await aiApi.aiExtractSettings({ project_id: projectId, text }, stop?.next());
  if (stop?.stopped) return null;
  return bibleApi.createBibleFromDraft(projectId, draft);
}

/** Makes the work current; the caller opens the workspace. */
export async function makeCurrent(id: number): Promise<void> {
  useCurrentWorkStore.getState().setCurrentProject(await getWork(id));
}

/**
 * Imports the novel as a new work, with the AI story bible when asked; the
 * new work's id, or null when the import failed (the failure is shown). A
 * failed AI step leaves the import standing and says so.
 */
export async function importNovelWork(
  o: { title: string; path: string; rule: string; custom: string | undefined; withAi: boolean; stop?: AiBibleStop; onAiStart?(): void },
  fb: Feedback = feedback(),
): Promise<number | null> {
  let id: number;
  try {
    id = await importNovel(o.title, o.path, o.rule, o.custom);
  } catch (e) {
    fb.message.error(errorText(e));
    return null;
  }
  if (!o.withAi) {
    fb.message.success('导入成功');
    return id;
  }
  o.onAiStart?.();
  try {
    const r = await aiBibleFromChapters(id, o.stop);
    if (o.stop?.stopped) fb.message.info('导入成功，AI 建档已停止');
    else fb.message.success(r ? `导入成功 · AI 建档：角色 ${r.characters} · 世界观 ${r.worldbuilding}` : '导入成功');
  } catch (e) {
    if (wasStopped(e, o.stop)) fb.message.info('导入成功，AI 建档已停止');
    else fb.message.warning(`导入成功，但 AI 提取设定失败：${errorText(e)}`);
  }
  return id;
}

/**
 * Imports the batch; with `withAi` the works that came without a story bible
 * get one from their chapters, one after another (`onAiStep` counts them).
 * The result, or null when the import failed (shown).
 */
export async function importBatchWorks(
  o: {
    mode: BatchMode;
    rule: string;
    custom: string | undefined;
    items: BatchImportItem[];
    withAi: boolean;
    stop?: AiBibleStop;
    onAiStep(step: { i: number; total: number }): void;
  },
  fb: Feedback = feedback(),
): Promise<BatchResult | null> {
  try {
    const r = await importBatch(o.mode, o.rule, o.custom, o.items);
    let tried = 0;
    if (o.withAi && r.created.length > 0) {
      const todo = worksWithoutBible(r.created);
      for (let i = 0; i < todo.length && !o.stop?.stopped; i++) {
        o.onAiStep({ i: i + 1, total: todo.length });
        await aiBibleFromChapters(todo[i].project_id, o.stop).catch(() => null);
        if (!o.stop?.stopped) tried++;
      }
    }
    const text = batchMessage(r, tried) + (o.stop?.stopped ? ' · AI 补设定已停止' : '');
    if (o.stop?.stopped) fb.message.info(text);
    else if (r.failed.length === 0) fb.message.success(text);
    else fb.message.warning(text);
    return r;
  } catch (e) {
    fb.message.error(errorText(e));
    return null;
  }
}

/** Exports the work to a file the user places; `started` runs once the place is chosen. */
export async function exportWork(
  o: { work: Project; format: ExportFormat; options: ExportOptions; started(): void },
  fb: Feedback = feedback(),
): Promise<void> {
  const { work, format, options } = o;
  const chosen = EXPORT_FORMATS.find((f) => f.value === format)!;
  const dest = await chooseSavePath(exportFileName(work.title, format), { name: chosen.label, extensions: [format] });
  if (!dest) return;
  o.started();
  try {
    await exportNovel(work.id, format, dest, exportOptionsFor(format, options));
    fb.message.success('导出完成');
  } catch (e) {
    fb.message.error(errorText(e));
  }
}

/** Imports a project package the user picks; the new work's id, or null. `started` runs once it is picked. */
export async function importPackage(started: () => void, fb: Feedback = feedback()): Promise<number | null> {
  const [src] = await choosePaths({ filter: PACKAGE_FILTER });
  if (!src) return null;
  started();
  try {
    const r = await ioApi.importProjectPackage(src);
    fb.message.success(`已导入「${r.title}」：${r.chapters} 章 · 角${r.characters}·世${r.worldbuilding}·时${r.timeline} · 分镜${r.shots} · 媒体${r.media}`);
    if (r.warnings?.length) fb.message.warning(packageWarningText(r.warnings), 8);
    return r.project_id;
  } catch (e) {
    fb.message.error(errorText(e));
    return null;
  }
}

/** Exports the work as a project package, with or without its media; `started` runs once the place is chosen. */
export async function exportPackage(work: Project, withMedia: boolean, started: () => void, fb: Feedback = feedback()): Promise<void> {
  const dest = await chooseSavePath(packageFileName(work.title), PACKAGE_FILTER);
  if (!dest) return;
  started();
  try {
    await ioApi.exportProjectPackage(work.id, dest, withMedia);
    fb.message.success(withMedia ? '工程包导出完成（含媒体）' : '工程包导出完成（仅数据）');
  } catch (e) {
    fb.message.error(errorText(e));
  }
}
