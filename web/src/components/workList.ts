import { projectApi } from '../api/commands';
import type { Project } from '../api/types';

/** The works on the bookshelf, for the switcher. */
export const listWorks = (): Promise<Project[]> => projectApi.listProjects().then((l) => l ?? []);
