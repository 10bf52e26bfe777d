import { Suspense } from 'react';
import { Outlet, useLocation } from 'react-router-dom';
import {
  ArchiveRestore,
  ArrowLeft,
  FolderOpen,
  LayoutDashboard,
  Settings,
  ShieldCheck,
  UserRound,
  type LucideIcon,
} from 'lucide-react';
import { PageSpinner } from '@/shared/layout/FullPageSpinner';
import { FrameInset } from '@/shared/layout/FrameInset';
import { SidebarLink } from '@/shared/layout/SidebarLink';
import {
  SidebarProvider,
  useCloseDrawerOnNavigate,
  useSidebar,
} from '@/components/ui/sidebar-provider';
import {
  Sidebar,
  SidebarContent,
  SidebarFooter,
  SidebarGroup,
  SidebarGroupContent,
  SidebarHeader,
  SidebarMenu,
  SidebarRail,
} from '@/components/ui/sidebar';
import { isPathActive } from '@/lib/paths';

const ENTRIES: readonly { label: string; to: string; icon: LucideIcon }[] = [
  { label: 'Overview', to: '/settings/overview', icon: LayoutDashboard },
  { label: 'Profile', to: '/settings/profile', icon: UserRound },
  { label: 'Security', to: '/settings/security', icon: ShieldCheck },
  { label: 'Resources', to: '/settings/resources', icon: FolderOpen },
  { label: 'Deleted Records', to: '/settings/deleted-records', icon: ArchiveRestore },
];

function SettingsSidebar() {
  useCloseDrawerOnNavigate();
  const { pathname } = useLocation();
  const { state, narrow } = useSidebar();
  const collapsed = state === 'collapsed' && !narrow;

  return (
    <Sidebar aria-label="Settings navigation" drawerTitle="Settings">
      <SidebarHeader className="h-14 justify-center border-b border-sidebar-border">
        <div className="flex min-w-0 items-center gap-3 px-1">
          <span className="flex size-8 shrink-0 items-center justify-center rounded-md bg-primary text-primary-foreground">
            <Settings className="size-4" aria-hidden="true" />
          </span>
          {!collapsed && (
            <div className="min-w-0 leading-tight">
              <div className="truncate text-sm font-bold">Settings</div>
              <div className="truncate text-xs text-sidebar-foreground/60">Workspace Dashboard</div>
            </div>
          )}
        </div>
      </SidebarHeader>
      <SidebarContent>
        <SidebarGroup>
          <SidebarGroupContent>
            <SidebarMenu>
              {ENTRIES.map((entry) => (
                <SidebarLink
                  key={entry.to}
                  to={entry.to}
                  label={entry.label}
                  icon={<entry.icon />}
                  active={isPathActive(pathname, entry.to)}
                />
              ))}
            </SidebarMenu>
          </SidebarGroupContent>
        </SidebarGroup>
      </SidebarContent>
      <SidebarFooter className="border-t border-sidebar-border">
        <SidebarMenu>
          <SidebarLink to="/" label="Back to Main Dashboard" icon={<ArrowLeft />} />
        </SidebarMenu>
      </SidebarFooter>
      <SidebarRail />
    </Sidebar>
  );
}

/** The settings area: its sidebar, and the chosen settings page in a card. */
export function AccountSettingsFrame() {
  return (
    <SidebarProvider data-frame="Settings">
      <SettingsSidebar />
      <FrameInset>
        <div className="mx-auto w-full max-w-6xl space-y-6 p-4 sm:p-6 lg:p-8">
          <div>
            <h1 className="text-2xl font-bold tracking-tight">Settings Dashboard</h1>
            <p className="mt-1 text-sm text-muted-foreground">
              Manage workspace profile, account security, and legal resources.
            </p>
          </div>
          <div className="rounded-xl border bg-card p-5 shadow-sm sm:p-6">
            <Suspense fallback={<PageSpinner />}>
              <Outlet />
            </Suspense>
          </div>
        </div>
      </FrameInset>
    </SidebarProvider>
  );
}
