import { useEffect } from 'react';
import { NoCurrentWork } from '../components/NoCurrentWork';
import { PageLoading } from '../components/PageLoading';
import { Workspace } from '../features/workspace';
import { isFree } from '../api/contentTypes';
import { afterNextPaint } from '../lib/timing';
import { fillWorkspaceSlotsLater, useWorkspaceSlots, workspaceSlotsFilled, workspaceSlotsPending } from '../slots/workspace';
import { useCurrentWorkStore } from '../store/currentWork';
import { useViewStore } from '../store/view';

// The areas that fill the workspace's slots (the assistant, the storyboard,
// products, films, compliance) come after its first frame, which then waits
// only for the workspace's own script.
fillWorkspaceSlotsLater(() =>
  Promise.all([
    import('../features/products'),
    import('../features/films'),
    import('../features/storyboard'),
    import('../features/aiWriting'),
    import('../features/compliance'),
  ]),
);

/** "/workspace": the current work's chapters, with the areas that fill its slots. */
export function WorkspacePage() {
  const project = useCurrentWorkStore((s) => s.currentProject);
  // A storyboard is all slots: a work that opens on one waits for them.
  const board = useViewStore((s) => s.editorView) === 'storyboard' || (!!project && isFree(project.content_type));
  useWorkspaceSlots();
  const waiting = board && workspaceSlotsPending();
  useEffect(() => {
    if (!workspaceSlotsPending()) return;
    if (waiting) void workspaceSlotsFilled();
    else return afterNextPaint(() => void workspaceSlotsFilled());
  }, [waiting]);
  if (!project) return <NoCurrentWork />;
  return waiting ? <PageLoading /> : <Workspace project={project} />;
}
