import { lazy, Suspense, useEffect, useState, type ReactNode } from 'react';
import { createHashRouter, Outlet } from 'react-router';
import { PageLoading } from '../components/PageLoading';
import { features } from '../lib/features';
import { afterNextPaint } from '../lib/timing';
import { LibraryPage } from '../pages/LibraryPage';
import { openChapterList } from '../store/chapter';
import { useCurrentWorkStore } from '../store/currentWork';
import { AppLayout } from './AppLayout';
import { CrashBoundary } from './CrashBoundary';
import { NotFound } from './NotFound';
import { Onboarding } from './Onboarding';
import { StartRedirect } from './StartRedirect';
import type { WorkspacePage as WorkspacePageType } from '../pages/WorkspacePage';

// The bookshelf comes with the first script; every other page is fetched when
// first opened, so that the start does not wait for the editor and its areas.
const OutlinePage = lazy(() => import('../pages/OutlinePage').then((m) => ({ default: m.OutlinePage })));
type WorkspaceModule = { WorkspacePage: typeof WorkspacePageType };
let workspaceModule: WorkspaceModule | null = null;
const workspaceScript = () => import('../pages/WorkspacePage').then((m) => (workspaceModule = m));
const StoryBiblePage = lazy(() => import('../pages/StoryBiblePage').then((m) => ({ default: m.StoryBiblePage })));
const TopicPage = lazy(() => import('../pages/TopicPage').then((m) => ({ default: m.TopicPage })));
const StorySetupPage = lazy(() => import('../pages/StorySetupPage').then((m) => ({ default: m.StorySetupPage })));
const ImportExportPage = lazy(() => import('../pages/ImportExportPage').then((m) => ({ default: m.ImportExportPage })));
const ProductsPage = lazy(() => import('../pages/ProductsPage').then((m) => ({ default: m.ProductsPage })));
const SettingsPage = lazy(() => import('../pages/SettingsPage').then((m) => ({ default: m.SettingsPage })));
const PublishPage = lazy(() => import('../pages/PublishPage').then((m) => ({ default: m.PublishPage })));
const McpPage = lazy(() => import('../pages/McpPage').then((m) => ({ default: m.McpPage })));

/**
 * "/workspace": the work's chapters are asked for at once, while the page's
 * script is still on its way. The page shows as soon as its script is in:
 * not through Suspense, whose reveal of late content waits out a throttle of
 * some hundred milliseconds.
 */
function WorkspaceEntry() {
  const projectId = useCurrentWorkStore((s) => s.currentProjectId);
  useEffect(() => {
    if (projectId !== null) openChapterList(projectId);
  }, [projectId]);
  const [loaded, setLoaded] = useState<{ page: WorkspaceModule } | { failed: unknown } | null>(() =>
    workspaceModule ? { page: workspaceModule } : null,
  );
  useEffect(() => {
    if (loaded) return;
    let live = true;
    workspaceScript().then(
      (page) => live && setLoaded({ page }),
      (failed: unknown) => live && setLoaded({ failed }),
    );
    return () => {
      live = false;
    };
  }, [loaded]);
  // A script that could not be fetched goes to the crash boundary, as a lazy page's would.
  if (loaded && 'failed' in loaded) throw loaded.failed;
  if (!loaded) return <PageLoading />;
  const { WorkspacePage } = loaded.page;
  return <WorkspacePage />;
}

/**
 * "/library": a work opens in the workspace, so its script is fetched and run
 * as soon as the bookshelf has painted, while it waits for the writer, rather
 * than after the click.
 */
function LibraryEntry() {
  useEffect(() => {
    if (workspaceModule) return;
    return afterNextPaint(() => void workspaceScript().catch(() => {}));
  }, []);
  return <LibraryPage />;
}

function Frame() {
  return (
    <CrashBoundary>
      <Outlet />
    </CrashBoundary>
  );
}

function Later({ children }: { children: ReactNode }) {
  return <Suspense fallback={<PageLoading />}>{children}</Suspense>;
}

// Pages inside the layout, by address.
const pages = [
  { path: '/library', element: <LibraryEntry /> },
  { path: '/topic', element: <Later><TopicPage /></Later> },
  { path: '/outline', element: <Later><OutlinePage /></Later> },
  { path: '/story-setup', element: <Later><StorySetupPage /></Later> },
  { path: '/workspace', element: <WorkspaceEntry /> },
  { path: '/story-bible', element: <Later><StoryBiblePage /></Later> },
  { path: '/settings', element: <Later><SettingsPage /></Later> },
  ...(features.products ? [{ path: '/products', element: <Later><ProductsPage /></Later> }] : []),
  ...(features.importExport ? [{ path: '/import-export', element: <Later><ImportExportPage /></Later> }] : []),
  ...(features.publish ? [{ path: '/publish', element: <Later><PublishPage /></Later> }] : []),
  ...(features.mcp ? [{ path: '/mcp', element: <Later><McpPage /></Later> }] : []),
];

export const router = createHashRouter([
  {
    element: <Frame />,
    children: [
      { path: '/', element: <StartRedirect /> },
      { path: '/onboarding', element: <Onboarding /> },
      { element: <AppLayout />, children: [...pages, { path: '*', element: <NotFound /> }] },
    ],
  },
]);
