import { useCallback, useState, type ReactNode } from 'react';
import { ImportDialog } from '../creation';
import { StoryboardToolbar, type ToolbarProps } from './StoryboardToolbar';

/**
 * What both layouts put around their shots: the toolbar above and the import
 * dialog, which the toolbar and an empty chapter's idea box open alike.
 */
export function StoryboardFrame({ toolbar, children }: { toolbar: Omit<ToolbarProps, 'onImport'>; children(openImport: () => void): ReactNode }) {
  const [importOpen, setImportOpen] = useState(false);
  const openImport = useCallback(() => setImportOpen(true), []);
  const { layout, projectId, chapterId, shots, loaded, reload } = toolbar;
  return (
    <div className={`sb-${layout}`} data-testid={`storyboard-${layout}`} data-loaded={loaded}>
      <StoryboardToolbar {...toolbar} onImport={openImport} />
      {children(openImport)}
      <ImportDialog
        open={importOpen}
        workId={projectId}
        chapterId={chapterId}
        shotCount={shots.length}
        onClose={() => setImportOpen(false)}
        onImported={() => void reload()}
      />
    </div>
  );
}
