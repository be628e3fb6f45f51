import { useEffect, useRef } from 'react';
import { Outlet, useLocation } from 'react-router';
import { CrashBoundary } from './CrashBoundary';
import { Rail } from './Rail';
import { UpdateBadge } from './UpdateBadge';
import { WindowControls } from '../components/WindowControls';

/**
 * Keeps `--overlay-room` at the width the top-right overlay takes (it grows
 * with the update badge's text), so that page headers leave their controls
 * clear of the window buttons. It is set on the document: drawers and toasts
 * are placed outside the frame and keep clear of them too.
 */
function useOverlayRoom() {
  const main = useRef<HTMLElement>(null);
  const overlay = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const frame = main.current;
    const o = overlay.current;
    if (!frame || !o) return;
    const root = document.documentElement;
    const measure = () => root.style.setProperty('--overlay-room', `${Math.ceil(o.getBoundingClientRect().width) + 8}px`);
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(o);
    return () => {
      ro.disconnect();
      root.style.removeProperty('--overlay-room');
    };
  }, []);
  return { main, overlay };
}

/** The frame of every page but the start redirect and the onboarding. */
export function AppLayout() {
  const { pathname } = useLocation();
  const { main, overlay } = useOverlayRoom();
  return (
    <div className="app-layout">
      <Rail />
      <main className="app-main" ref={main}>
        <div className="app-page">
          {/* A crashed page stays inside the frame; moving to another page starts afresh. */}
          <CrashBoundary key={pathname}>
            <Outlet />
          </CrashBoundary>
        </div>
        <div className="app-overlay" ref={overlay}>
          <UpdateBadge />
          <WindowControls />
        </div>
      </main>
    </div>
  );
}
