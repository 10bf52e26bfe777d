import { Suspense, useEffect, useRef, type ReactNode } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router-dom';
import { MainSidebar } from '@/app/layout/MainSidebar';
import { SidebarProvider } from '@/components/ui/sidebar-provider';
import { SidebarInset, SidebarTrigger } from '@/components/ui/sidebar';
import { Spinner } from '@/components/ui/spinner';

export const SEARCH_PATH = '/search';
export const SEARCH_INPUT_ID = 'global-search-input';
/** The search page mounts lazily; give it a moment before looking for its box. */
const FOCUS_SEARCH_DELAY_MS = 100;

/** Ctrl+K / Cmd+K: open the search page and put the cursor in its search box. */
function useSearchShortcut() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const pathnameRef = useRef(pathname);
  useEffect(() => {
    pathnameRef.current = pathname;
  }, [pathname]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.altKey || !(event.ctrlKey || event.metaKey)) return;
      if (event.key.toLowerCase() !== 'k') return;
      event.preventDefault();
      // Already there: just focus, instead of stacking the same page in the history.
      if (pathnameRef.current !== SEARCH_PATH) navigate(SEARCH_PATH);
      // Not cancelled on unmount: the focus is wanted even if the layout re-mounts meanwhile.
      setTimeout(() => document.getElementById(SEARCH_INPUT_ID)?.focus(), FOCUS_SEARCH_DELAY_MS);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [navigate]);
}

/**
 * The frame of the workspace-level pages: the main sidebar, a header bar with the sidebar
 * toggle, and the page area, which scrolls on its own. Renders `children` when given, else
 * the matched child route.
 */
export function MainLayout({ children }: { children?: ReactNode }) {
  useSearchShortcut();
  return (
    <SidebarProvider>
      <MainSidebar />
      <SidebarInset>
        <header className="flex h-12 shrink-0 items-center gap-2 border-b bg-card/80 px-3 backdrop-blur">
          <SidebarTrigger />
        </header>
        <main className="min-h-0 flex-1 overflow-y-auto">
          <Suspense
            fallback={
              <div className="flex h-full min-h-40 items-center justify-center">
                <Spinner className="size-8" />
              </div>
            }
          >
            {children ?? <Outlet />}
          </Suspense>
        </main>
      </SidebarInset>
    </SidebarProvider>
  );
}
