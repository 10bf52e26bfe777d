import { useState } from 'react';
import { Link, useLocation } from 'react-router-dom';
import { useQueryClient } from '@tanstack/react-query';
import { ArrowLeft, Database, Flame, LayoutGrid, Leaf, RefreshCw } from 'lucide-react';
import { invalidateProject } from '@/backend/projectQueries';
import { resyncProjectTables } from '@/backend/proxies';
import { useCloseDrawerOnNavigate, useSidebar } from '@/components/ui/sidebar-provider';
import {
  Sidebar,
  SidebarContent,
  SidebarFooter,
  SidebarGroup,
  SidebarGroupAction,
  SidebarGroupContent,
  SidebarGroupLabel,
  SidebarHeader,
  SidebarMenu,
  SidebarMenuButton,
  SidebarMenuItem,
  SidebarRail,
  SidebarSeparator,
} from '@/components/ui/sidebar';
import type { Project } from '@/features/projects/hooks';
import { isPathActive } from '@/lib/paths';
import { cn } from '@/lib/utils';
import { useProjectNotifications } from '@/features/operations/notifications/hooks';
import { unreadCount } from '@/features/operations/notifications/rules';
import { useProjectTablesList } from './data';
import { NAV_ICONS } from './icons';
import { kindFlags, navEntriesFor, notificationsLabel } from './navigation';
import { TableList } from './TableList';

export function ProjectSidebar({ projectId, project }: { projectId: string; project?: Project }) {
  useCloseDrawerOnNavigate();
  const { pathname } = useLocation();
  const { state, narrow } = useSidebar();
  const collapsed = state === 'collapsed' && !narrow;
  const queryClient = useQueryClient();
  const kind = project?.db_provider || 'supabase';
  const flags = kindFlags(kind);
  const base = `/project/${projectId}`;
  const unread = unreadCount(useProjectNotifications(projectId).data);
  const tables = useProjectTablesList(project);
  const [refreshing, setRefreshing] = useState(false);

  const refresh = async () => {
    setRefreshing(true);
    try {
      await resyncProjectTables(projectId).catch(() => undefined);
      await invalidateProject(queryClient, projectId);
      await tables.refetch();
    } finally {
      setRefreshing(false);
    }
  };

  const GroupIcon = flags.isFirebase ? Flame : flags.isMongo ? Leaf : Database;
  const groupIconColour = flags.isFirebase
    ? 'text-orange-500'
    : flags.isMongo
      ? 'text-green-500'
      : flags.isMysql
        ? 'text-blue-500'
        : '';
  const collections = flags.isFirebase || flags.isMongo;
  const count = tables.data?.length ?? 0;

  return (
    <Sidebar aria-label="Project navigation" drawerTitle="Project navigation">
      <SidebarHeader className="h-14 justify-center border-b border-sidebar-border">
        <div className="flex min-w-0 items-center gap-2">
          <SidebarMenuButton
            asChild
            tooltip="Back to projects"
            className="w-8 shrink-0 justify-center"
          >
            <Link to="/" aria-label="Back to projects">
              <ArrowLeft />
            </Link>
          </SidebarMenuButton>
          {!collapsed && (
            <span data-testid="project-sidebar-name" className="truncate text-sm font-semibold">
              {project?.name ?? 'Loading...'}
            </span>
          )}
        </div>
      </SidebarHeader>

      <SidebarContent>
        <SidebarGroup>
          <SidebarGroupLabel>Navigation</SidebarGroupLabel>
          <SidebarGroupContent>
            <SidebarMenu>
              {navEntriesFor(kind).map((entry) => {
                const to = base + entry.path;
                const label =
                  entry.path === '/notifications' ? notificationsLabel(unread) : entry.label;
                const Icon = NAV_ICONS[entry.icon];
                return (
                  <SidebarMenuItem key={entry.path}>
                    <SidebarMenuButton
                      asChild
                      isActive={isPathActive(pathname, to, entry.path === '')}
                      tooltip={label}
                    >
                      <Link to={to}>
                        <Icon />
                        <span>{label}</span>
                      </Link>
                    </SidebarMenuButton>
                  </SidebarMenuItem>
                );
              })}
            </SidebarMenu>
          </SidebarGroupContent>
        </SidebarGroup>

        <SidebarGroup>
          <SidebarGroupLabel className="normal-case">
            <GroupIcon className={groupIconColour} />
            <span>
              {collections ? 'Collections' : 'Tables'}
              {!tables.isLoading && count > 0 ? ` (${count})` : ''}
            </span>
          </SidebarGroupLabel>
          <SidebarGroupAction
            title="Refresh tables"
            aria-label="Refresh tables"
            onClick={() => void refresh()}
            disabled={refreshing}
          >
            <RefreshCw className={cn(refreshing && 'animate-spin')} />
          </SidebarGroupAction>
          <SidebarGroupContent>
            <TableList
              projectId={projectId}
              tables={tables.data}
              loading={!project || tables.isLoading}
              emptyText={flags.isFirebase ? 'No collections found' : 'No tables found'}
            />
          </SidebarGroupContent>
        </SidebarGroup>
      </SidebarContent>

      <SidebarSeparator />
      <SidebarFooter>
        <SidebarMenu>
          <SidebarMenuItem>
            <SidebarMenuButton asChild tooltip="All Projects">
              <Link to="/">
                <LayoutGrid />
                <span>All Projects</span>
              </Link>
            </SidebarMenuButton>
          </SidebarMenuItem>
        </SidebarMenu>
      </SidebarFooter>
      <SidebarRail />
    </Sidebar>
  );
}
