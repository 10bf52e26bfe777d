import { Suspense } from 'react';
import { Outlet } from 'react-router-dom';
import { ArrowLeft } from 'lucide-react';
import { PageSpinner } from '@/shared/layout/FullPageSpinner';
import { FrameInset } from '@/shared/layout/FrameInset';
import { SidebarLink } from '@/shared/layout/SidebarLink';
import { SidebarProvider, useCloseDrawerOnNavigate } from '@/components/ui/sidebar-provider';
import {
  Sidebar,
  SidebarContent,
  SidebarGroup,
  SidebarGroupLabel,
  SidebarHeader,
  SidebarMenu,
  SidebarRail,
} from '@/components/ui/sidebar';

function AreaSidebar({ title }: { title: string }) {
  useCloseDrawerOnNavigate();
  return (
    <Sidebar drawerTitle={title}>
      <SidebarHeader>
        <div className="flex h-10 items-center gap-2 px-2">
          <span className="bg-sidebar-primary text-sidebar-primary-foreground flex size-7 shrink-0 items-center justify-center rounded-md text-sm font-bold">
            {title.charAt(0).toUpperCase()}
          </span>
          <span className="truncate font-semibold group-data-[sidebar-state=collapsed]/sidebar:hidden">
            {title}
          </span>
        </div>
      </SidebarHeader>
      <SidebarContent>
        <SidebarGroup>
          <SidebarGroupLabel>Workspace</SidebarGroupLabel>
          <SidebarMenu>
            <SidebarLink to="/" label="Back to Dashboard" icon={<ArrowLeft />} />
          </SidebarMenu>
        </SidebarGroup>
      </SidebarContent>
      <SidebarRail />
    </Sidebar>
  );
}

/**
 * The frame of an area (settings, agent, finance, project, …): its sidebar, a header bar with
 * the toggle, and the scrolling page area. Each area fills in its own sidebar entries.
 */
export function AreaFrame({ title }: { title: string }) {
  return (
    <SidebarProvider data-frame={title}>
      <AreaSidebar title={title} />
      <FrameInset>
        <Suspense fallback={<PageSpinner />}>
          <Outlet />
        </Suspense>
      </FrameInset>
    </SidebarProvider>
  );
}
