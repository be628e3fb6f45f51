import '../features/films';
import '../features/storyboard';
import { NoCurrentWork } from '../components/NoCurrentWork';
import { StoryBible } from '../features/storyBible';
import { useCurrentWorkStore } from '../store/currentWork';

/** "/story-bible". */
export function StoryBiblePage() {
  const project = useCurrentWorkStore((s) => s.currentProject);
  return project ? <StoryBible project={project} /> : <NoCurrentWork />;
}
