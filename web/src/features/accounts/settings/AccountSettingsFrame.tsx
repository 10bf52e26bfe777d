import { Suspense } from 'react';
import { Link, Outlet, useLocation } from 'react-router-dom';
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
import { PageSpinner } from '@/app/FullPageSpinner';
import {
  SidebarProvider,
  useCloseDrawerOnNavigate,
  useSidebar,
} from '@/app/layout/SidebarProvider';
import {
  Sidebar,
  SidebarContent,
  SidebarFooter,
  SidebarGroup,
  SidebarGroupContent,
  SidebarHeader,
  SidebarInset,
  SidebarMenu,
  SidebarMenuButton,
  SidebarMenuItem,
  SidebarRail,
  SidebarTrigger,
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
                <SidebarMenuItem key={entry.to}>
                  <SidebarMenuButton
                    asChild
                    isActive={isPathActive(pathname, entry.to)}
                    tooltip={entry.label}
                  >
                    <Link to={entry.to}>
                      <entry.icon />
                      <span>{entry.label}</span>
                    </Link>
                  </SidebarMenuButton>
                </SidebarMenuItem>
              ))}
            </SidebarMenu>
          </SidebarGroupContent>
        </SidebarGroup>
      </SidebarContent>
      <SidebarFooter className="border-t border-sidebar-border">
        <SidebarMenu>
          <SidebarMenuItem>
            <SidebarMenuButton asChild tooltip="Back to Main Dashboard">
              <Link to="/">
                <ArrowLeft />
                <span>Back to Main Dashboard</span>
              </Link>
            </SidebarMenuButton>
          </SidebarMenuItem>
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
      <SidebarInset>
        <header className="flex h-12 shrink-0 items-center gap-2 border-b bg-card/80 px-3 backdrop-blur">
          <SidebarTrigger />
        </header>
        <main className="min-h-0 flex-1 overflow-y-auto">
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
        </main>
      </SidebarInset>
    </SidebarProvider>
  );
}
