import { useProjects } from '@/features/projects/hooks';
import { useNotifications } from '@/features/operations/notifications/hooks';
import { unreadCount } from '@/features/operations/notifications/rules';

/*
 * What the main sidebar reads besides the profile. The reads themselves belong to the project,
 * notification and agent areas; one that has not landed answers "not loaded" and the sidebar
 * shows nothing for it (no count, no badge, "No projects yet").
 */

/** A project as the sidebar lists it (newest first). */
export interface SidebarProject {
  id: string;
  name: string;
  db_provider?: string | null;
}

/** Pending fixes of the agent summary by severity. */
export interface PendingFixCounts {
  critical?: number | null;
  high?: number | null;
}

/** The user's projects, newest first; undefined while not loaded. */
export function useSidebarProjects(): readonly SidebarProject[] | undefined {
  return useProjects().data;
}

/** Unread rows among the newest notifications; undefined while not loaded. */
export function useUnreadNotificationCount(): number | undefined {
  return unreadCount(useNotifications().data);
}

/** The agent summary's pending fixes; undefined while not loaded. */
export function usePendingFixCounts(): PendingFixCounts | undefined {
  return undefined;
}
