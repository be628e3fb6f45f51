// The page's command sequences: previews, imports with the optional AI
// story bible, exports, and the file dialogs in front of them.
import { aiApi, bibleApi, chapterApi, ioApi, projectApi } from '../../api/commands';
import { platform, type DialogFilter } from '../../api/platform';
import type { BatchImportItem, ExportOptions } from '../../api/records';
import type { Project } from '../../api/types';
import { joinedText, type BatchUnit, type ChapterPreview } from './logic';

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
 * Drafts the story bible from the work's chapters and stores it; null when
 * the work has no text. Errors are the caller's to report.
 */
export async function aiBibleFromChapters(projectId: number) {
  const chapters = (await chapterApi.listChapters(projectId)) ?? [];
  const text = joinedText(chapters.map((c) => c.content ?? ''));
  if (text.trim() === '') return null;
  const draft = await aiApi.aiExtractSettings({ project_id: projectId, text });
  return bibleApi.createBibleFromDraft(projectId, draft);
}
