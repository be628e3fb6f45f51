import { Outlet, useLocation } from 'react-router';
import { CrashBoundary } from './CrashBoundary';
import { Rail } from './Rail';
import { UpdateBadge } from './UpdateBadge';
import { WindowControls } from '../components/WindowControls';

/** The frame of every page but the start redirect and the onboarding. */
export function AppLayout() {
  const { pathname } = useLocation();
  return (
    <div className="app-layout">
      <Rail />
      <main className="app-main">
        <div className="app-page">
          {/* A crashed page stays inside the frame; moving to another page starts afresh. */}
          <CrashBoundary key={pathname}>
            <Outlet />
          </CrashBoundary>
        </div>
        <div className="app-overlay">
          <UpdateBadge />
          <WindowControls />
        </div>
      </main>
    </div>
  );
}
