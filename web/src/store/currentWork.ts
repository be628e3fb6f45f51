import { create } from 'zustand';
import { configApi, projectApi } from '../api/commands';
import type { Project } from '../api/types';

export const LAST_PROJECT_KEY = 'last_project_id';
export const RESTORE_TIMEOUT_MS = 8000;

interface CurrentWorkState {
  currentProjectId: number | null;
  currentProject: Project | null;
  restored: boolean;
  setCurrentProject(p: Project | null | undefined): void;
  clearCurrentProject(): void;
  restore(): Promise<void>;
}

function withTimeout<T>(p: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('恢复上次作品超时')), ms);
    p.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

let restoring: Promise<void> | null = null;

export const useCurrentWorkStore = create<CurrentWorkState>()((set, get) => ({
  currentProjectId: null,
  currentProject: null,
  restored: false,
  setCurrentProject: (p) => {
    const project = p ?? null;
    set({ currentProjectId: project ? project.id : null, currentProject: project });
    // Remembered for the next start; a failure only loses that.
    const write = project
      ? configApi.setConfig(LAST_PROJECT_KEY, String(project.id))
      : configApi.deleteConfig(LAST_PROJECT_KEY);
    write.catch(() => {});
  },
  clearCurrentProject: () => get().setCurrentProject(null),
  restore: () => {
    if (get().restored) return Promise.resolve();
    if (restoring) return restoring;
    restoring = (async () => {
      try {
        const raw = await withTimeout(configApi.getConfig(LAST_PROJECT_KEY), RESTORE_TIMEOUT_MS);
        const id = typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : NaN;
        if (Number.isFinite(id) && id > 0) {
          const project = await withTimeout(projectApi.getProject(id), RESTORE_TIMEOUT_MS);
          // A work chosen meanwhile wins over the remembered one.
          if (project && get().currentProjectId === null) {
            set({ currentProjectId: project.id, currentProject: project });
          }
        }
      } catch {
        /* no current work */
      } finally {
        set({ restored: true });
        restoring = null;
      }
    })();
    return restoring;
  },
}));
