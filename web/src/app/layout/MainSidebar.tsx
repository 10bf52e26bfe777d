import { useState, type ReactNode } from 'react';
import { Link, useLocation, useNavigate } from 'react-router-dom';
import {
  Bell,
  Bot,
  Bug,
  HeartPulse,
  LayoutDashboard,
  LogOut,
  MessageSquare,
  PlusCircle,
  ScrollText,
  Search,
  Settings,
  Wallet,
  type LucideIcon,
} from 'lucide-react';
import { useAuth, useWorkspaceProfile } from '@/shared/session';
import { useCloseDrawerOnNavigate, useSidebar } from '@/components/ui/sidebar-provider';
import {
  usePendingFixCounts,
  useSidebarProjects,
  useUnreadNotificationCount,
  type PendingFixCounts,
  type SidebarProject,
} from '@/app/layout/mainSidebarData';
import { SidebarLink } from '@/shared/layout/SidebarLink';
import { PRODUCT_NAME } from '@/shared/layout/usePageMeta';
import { ErrorReportDialog } from '@/shared/feedback/ErrorReportDialog';
import { FeedbackDialog } from '@/features/accounts/feedback/FeedbackDialog';
import { ProviderLogo } from '@/features/projects/ProviderLogo';
import {
  Sidebar,
  SidebarContent,
  SidebarFooter,
  SidebarGroup,
  SidebarGroupContent,
  SidebarGroupLabel,
  SidebarHeader,
  SidebarMenu,
  SidebarMenuButton,
  SidebarMenuItem,
  SidebarRail,
  SidebarSeparator,
} from '@/components/ui/sidebar';
import { isPathActive } from '@/lib/paths';
import { cn } from '@/lib/utils';

interface NavEntry {
  label: string;
  to: string;
  icon: LucideIcon;
  /** Active only on exactly `to`. */
  exact?: boolean;
  /** Active on this path and below it, when that differs from `to`. */
  activeBase?: string;
}

const MAIN_ENTRIES: readonly NavEntry[] = [
  { label: 'Dashboard', to: '/', icon: LayoutDashboard, exact: true },
  { label: 'Notifications', to: '/notifications', icon: Bell },
  { label: 'Search', to: '/search', icon: Search },
  { label: 'Logs Center', to: '/logs', icon: ScrollText },
  { label: 'Health Monitor', to: '/health', icon: HeartPulse },
  { label: 'Finance', to: '/finance/overview', icon: Wallet, activeBase: '/finance' },
  { label: 'Add Project', to: '/add-project', icon: PlusCircle },
];

function entryActive(pathname: string, entry: NavEntry): boolean {
  return isPathActive(pathname, entry.activeBase ?? entry.to, entry.exact);
}

function positiveCount(value: number | null | undefined): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
}

export interface MainSidebarViewProps {
  workspaceName?: string | null;
  displayName?: string | null;
  /** Newest first; undefined while not loaded. */
  projects?: readonly SidebarProject[];
  unreadNotifications?: number;
  pendingFixes?: PendingFixCounts | null;
  onSignOut: () => void;
  onReportError: () => void;
  /** Opens the feedback dialog; the entry is disabled while no dialog is wired. */
  onProvideFeedback?: () => void;
  /** The 16-pixel mark in front of a project's name. */
  renderProjectIcon?: (project: SidebarProject) => ReactNode;
}

/** The main layout's sidebar as drawn from its inputs. */
export function MainSidebarView({
  workspaceName,
  displayName,
  projects,
  unreadNotifications,
  pendingFixes,
  onSignOut,
  onReportError,
  onProvideFeedback,
  renderProjectIcon,
}: MainSidebarViewProps) {
  const { pathname } = useLocation();
  const { state, narrow } = useSidebar();
  const collapsed = state === 'collapsed' && !narrow;

  const workspace = workspaceName?.trim() || null;
  const unread = positiveCount(unreadNotifications);
  const urgentFixes =
    positiveCount(pendingFixes?.critical ?? 0) + positiveCount(pendingFixes?.high ?? 0);

  return (
    <Sidebar aria-label="Main navigation" drawerTitle="Main navigation">
      <SidebarHeader className="h-14 justify-center border-b border-sidebar-border">
        {collapsed ? (
          <div
            data-testid="workspace-initial"
            aria-label={workspace ?? PRODUCT_NAME}
            className="mx-auto flex size-8 items-center justify-center rounded-md bg-primary text-sm font-bold text-primary-foreground"
          >
            {(workspace ?? PRODUCT_NAME).charAt(0).toUpperCase()}
          </div>
        ) : (
          <div className="flex min-w-0 items-center gap-3 px-1">
            <div
              aria-hidden="true"
              className="flex size-8 shrink-0 items-center justify-center rounded-md bg-primary text-sm font-bold text-primary-foreground"
            >
              {(workspace ?? PRODUCT_NAME).charAt(0).toUpperCase()}
            </div>
            <div className="min-w-0 leading-tight">
              <div data-testid="workspace-name" className="truncate text-sm font-bold">
                {workspace ?? PRODUCT_NAME}
              </div>
              <div
                data-testid="workspace-subtitle"
                className="truncate text-xs text-sidebar-foreground/60"
              >
                {workspace ? displayName?.trim() || 'Workspace' : 'Platform'}
              </div>
            </div>
          </div>
        )}
      </SidebarHeader>

      <SidebarContent>
        <SidebarGroup>
          <SidebarGroupContent>
            <SidebarMenu>
              {MAIN_ENTRIES.map((entry) => (
                <SidebarLink
                  key={entry.to}
                  to={entry.to}
                  label={
                    entry.to === '/notifications' && unread > 0
                      ? `${entry.label} (${unread})`
                      : entry.label
                  }
                  icon={<entry.icon />}
                  active={entryActive(pathname, entry)}
                />
              ))}
            </SidebarMenu>
          </SidebarGroupContent>
        </SidebarGroup>

        <SidebarGroup>
          <SidebarGroupLabel>Projects</SidebarGroupLabel>
          <SidebarGroupContent>
            {projects && projects.length > 0 ? (
              <SidebarMenu>
                {projects.map((project) => {
                  const target = `/project/${encodeURIComponent(project.id)}`;
                  return (
                    <SidebarLink
                      key={project.id}
                      to={target}
                      label={project.name}
                      icon={
                        renderProjectIcon ? (
                          renderProjectIcon(project)
                        ) : (
                          // A project without a kind is a Supabase project.
                          <ProviderLogo
                            provider={project.db_provider || 'supabase'}
                            size={16}
                            decorative
                          />
                        )
                      }
                      active={isPathActive(pathname, target)}
                    />
                  );
                })}
              </SidebarMenu>
            ) : (
              !collapsed && (
                <p className="px-2 py-1.5 text-xs text-sidebar-foreground/50">No projects yet</p>
              )
            )}
          </SidebarGroupContent>
        </SidebarGroup>

        <SidebarGroup>
          <SidebarGroupLabel>Workspace</SidebarGroupLabel>
          <SidebarGroupContent>
            <SidebarMenu>
              <SidebarMenuItem>
                <SidebarMenuButton
                  asChild
                  isActive={isPathActive(pathname, '/agent')}
                  tooltip={
                    urgentFixes > 0
                      ? `Agent Dashboard (${urgentFixes} urgent fixes)`
                      : 'Agent Dashboard'
                  }
                >
                  <Link to="/agent">
                    <span className="relative flex shrink-0">
                      <Bot className="size-4" />
                      {urgentFixes > 0 && collapsed && (
                        <span
                          aria-hidden="true"
                          className="absolute -top-1 -right-1 size-2 rounded-full bg-destructive"
                        />
                      )}
                    </span>
                    <span className="flex min-w-0 flex-1 items-center gap-2">
                      <span className="truncate">Agent Dashboard</span>
                      {urgentFixes > 0 && (
                        <span
                          data-testid="agent-fix-badge"
                          aria-label={`${urgentFixes} critical and high pending fixes`}
                          className="ml-auto rounded-full bg-destructive px-1.5 py-px text-[10px] leading-4 font-semibold text-destructive-foreground tabular-nums"
                        >
                          {urgentFixes}
                        </span>
                      )}
                    </span>
                  </Link>
                </SidebarMenuButton>
              </SidebarMenuItem>
            </SidebarMenu>
          </SidebarGroupContent>
        </SidebarGroup>
      </SidebarContent>

      <SidebarSeparator />
      <SidebarFooter>
        <SidebarMenu>
          <SidebarMenuItem>
            <SidebarMenuButton
              tooltip="Provide feedback"
              onClick={onProvideFeedback}
              disabled={!onProvideFeedback}
            >
              <MessageSquare />
              <span>Provide feedback</span>
            </SidebarMenuButton>
          </SidebarMenuItem>
          <SidebarMenuItem>
            <SidebarMenuButton tooltip="Report Error" onClick={onReportError}>
              <Bug />
              <span>Report Error</span>
            </SidebarMenuButton>
          </SidebarMenuItem>
          <SidebarLink
            to="/settings"
            label="Settings"
            icon={<Settings />}
            active={isPathActive(pathname, '/settings')}
          />
          <SidebarMenuItem>
            <SidebarMenuButton
              tooltip="Sign Out"
              onClick={onSignOut}
              className={cn('hover:bg-destructive/15 hover:text-sidebar-foreground')}
            >
              <LogOut />
              <span>Sign Out</span>
            </SidebarMenuButton>
          </SidebarMenuItem>
        </SidebarMenu>
      </SidebarFooter>
      <SidebarRail />
    </Sidebar>
  );
}

/** The sidebar of the main layout, wired to the session, the profile and the workspace reads. */
export function MainSidebar() {
  const { user, signOut } = useAuth();
  const profile = useWorkspaceProfile();
  const projects = useSidebarProjects();
  const unreadNotifications = useUnreadNotificationCount();
  const pendingFixes = usePendingFixCounts();
  const navigate = useNavigate();
  const [reportOpen, setReportOpen] = useState(false);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  useCloseDrawerOnNavigate();

  const handleSignOut = async () => {
    try {
      await signOut();
    } catch (error) {
      // The user stays where they are; nothing is shown.
      console.error('[MainSidebar] Sign-out failed:', error);
      return;
    }
    navigate('/login');
  };

  return (
    <>
      <MainSidebarView
        workspaceName={profile.data?.workspace_name}
        displayName={profile.data?.display_name}
        projects={projects}
        unreadNotifications={unreadNotifications}
        pendingFixes={pendingFixes}
        onSignOut={() => void handleSignOut()}
        onReportError={() => setReportOpen(true)}
        onProvideFeedback={() => setFeedbackOpen(true)}
      />
      <FeedbackDialog
        open={feedbackOpen}
        onOpenChange={setFeedbackOpen}
        userEmail={user?.email}
        projectId={null}
      />
      <ErrorReportDialog open={reportOpen} onOpenChange={setReportOpen} />
    </>
  );
}
