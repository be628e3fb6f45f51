import { createHashRouter, Outlet } from 'react-router';
import { LibraryPage } from '../pages/LibraryPage';
import { OutlinePage } from '../pages/OutlinePage';
import { SettingsPage } from '../pages/SettingsPage';
import { StoryBiblePage } from '../pages/StoryBiblePage';
import { WorkspacePage } from '../pages/WorkspacePage';
import { AppLayout } from './AppLayout';
import { CrashBoundary } from './CrashBoundary';
import { NotFound } from './NotFound';
import { Onboarding } from './Onboarding';
import { StartRedirect } from './StartRedirect';

function Frame() {
  return (
    <CrashBoundary>
      <Outlet />
    </CrashBoundary>
  );
}

// Pages inside the layout, by address.
const pages = [
  { path: '/library', element: <LibraryPage /> },
  { path: '/outline', element: <OutlinePage /> },
  { path: '/workspace', element: <WorkspacePage /> },
  { path: '/story-bible', element: <StoryBiblePage /> },
  { path: '/settings', element: <SettingsPage /> },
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
