import '../features/products';
import '../features/films';
import '../features/storyboard';
import '../features/aiWriting';
import '../features/compliance';
import { NoCurrentWork } from '../components/NoCurrentWork';
import { Workspace } from '../features/workspace';
import { useCurrentWorkStore } from '../store/currentWork';

/** "/workspace": the current work's chapters, with the areas that fill its slots. */
export function WorkspacePage() {
  const project = useCurrentWorkStore((s) => s.currentProject);
  return project ? <Workspace project={project} /> : <NoCurrentWork />;
}
