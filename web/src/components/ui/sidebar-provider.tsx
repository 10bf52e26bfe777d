import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type CSSProperties,
  type ComponentProps,
} from 'react';
import { useLocation } from 'react-router-dom';
import { cn } from '@/lib/utils';

/** Windows narrower than this many pixels show the sidebar as a drawer. */
export const NARROW_WINDOW_BELOW = 768;
export const SIDEBAR_WIDTH = '16rem';
export const SIDEBAR_WIDTH_ICON = '3rem';
export const SIDEBAR_WIDTH_DRAWER = '18rem';

export type SidebarState = 'expanded' | 'collapsed';

export interface SidebarContextValue {
  /** Wide-window state; the drawer on narrow windows is always shown expanded. */
  state: SidebarState;
  expanded: boolean;
  setExpanded: (expanded: boolean) => void;
  /** True while the window is narrower than NARROW_WINDOW_BELOW. */
  narrow: boolean;
  drawerOpen: boolean;
  setDrawerOpen: (open: boolean) => void;
  /** Opens/closes the drawer on a narrow window, else expands/collapses the sidebar. */
  toggle: () => void;
}

const SidebarContext = createContext<SidebarContextValue | null>(null);

export function useSidebar(): SidebarContextValue {
  const context = useContext(SidebarContext);
  if (!context) throw new Error('useSidebar must be used within SidebarProvider');
  return context;
}

function subscribeToResize(onChange: () => void) {
  window.addEventListener('resize', onChange);
  return () => window.removeEventListener('resize', onChange);
}

/** Whether the window is currently narrow; follows resizes. */
export function useNarrowWindow(): boolean {
  return useSyncExternalStore(
    subscribeToResize,
    () => window.innerWidth < NARROW_WINDOW_BELOW,
    () => false,
  );
}

type SidebarProviderProps = ComponentProps<'div'> & {
  /** Expanded at start unless told otherwise; the choice is not remembered between runs. */
  defaultExpanded?: boolean;
};

/**
 * Holds the sidebar state of one frame and lays the frame out (sidebar beside the page column).
 * Each frame mounts its own, so leaving a frame and coming back starts expanded again.
 * Ctrl+B / Cmd+B toggles anywhere while the frame is shown.
 */
export function SidebarProvider({
  defaultExpanded = true,
  className,
  style,
  children,
  ...props
}: SidebarProviderProps) {
  const narrow = useNarrowWindow();
  const [expanded, setExpanded] = useState(defaultExpanded);
  const [drawerOpen, setDrawerOpen] = useState(false);

  // A drawer left open must not pop up again the next time the window turns narrow.
  const [wasNarrow, setWasNarrow] = useState(narrow);
  if (wasNarrow !== narrow) {
    setWasNarrow(narrow);
    if (!narrow) setDrawerOpen(false);
  }

  const narrowRef = useRef(narrow);
  useEffect(() => {
    narrowRef.current = narrow;
  }, [narrow]);

  const toggle = useCallback(() => {
    if (narrowRef.current) setDrawerOpen((open) => !open);
    else setExpanded((value) => !value);
  }, []);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.repeat || event.altKey || !(event.ctrlKey || event.metaKey)) return;
      if (event.key.toLowerCase() !== 'b') return;
      event.preventDefault();
      toggle();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [toggle]);

  const value = useMemo<SidebarContextValue>(
    () => ({
      state: expanded ? 'expanded' : 'collapsed',
      expanded,
      setExpanded,
      narrow,
      drawerOpen,
      setDrawerOpen,
      toggle,
    }),
    [expanded, narrow, drawerOpen, toggle],
  );

  return (
    <SidebarContext.Provider value={value}>
      <div
        data-slot="sidebar-wrapper"
        style={
          {
            '--sidebar-width': SIDEBAR_WIDTH,
            '--sidebar-width-icon': SIDEBAR_WIDTH_ICON,
            '--sidebar-width-drawer': SIDEBAR_WIDTH_DRAWER,
            ...style,
          } as CSSProperties
        }
        className={cn('flex h-dvh w-full overflow-hidden bg-background', className)}
        {...props}
      >
        {children}
      </div>
    </SidebarContext.Provider>
  );
}

/** Closes the drawer whenever the route changes, so a chosen page is not hidden behind it. */
export function useCloseDrawerOnNavigate(): void {
  const { pathname } = useLocation();
  const { setDrawerOpen } = useSidebar();
  // Compared with the previous path rather than run on mount: the drawer's content mounts
  // when the drawer opens, and must not close it right away.
  const lastPath = useRef(pathname);
  useEffect(() => {
    if (lastPath.current === pathname) return;
    lastPath.current = pathname;
    setDrawerOpen(false);
  }, [pathname, setDrawerOpen]);
}
