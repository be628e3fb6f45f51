import { createHashRouter, Outlet } from 'react-router';
import { LibraryPage } from '../pages/library/LibraryPage';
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
const pages = [{ path: '/library', element: <LibraryPage /> }];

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
