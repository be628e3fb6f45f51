import { Navigate } from 'react-router';
import { OutlineView } from '../features/outline';
import { isFree } from '../api/contentTypes';
import { useCurrentWorkStore } from '../store/currentWork';

/** "/outline"; free works have no outline and go to their storyboard sets. */
export function OutlinePage() {
  const project = useCurrentWorkStore((s) => s.currentProject);
  if (project && isFree(project.content_type)) return <Navigate to="/workspace" replace />;
  return <OutlineView />;
}
