import type { Notification } from './types';

export type ReadFilter = 'all' | 'unread' | 'read';
/** `all` or a project id. */
export type ProjectFilter = string;

type ReadState = Pick<Notification, 'is_read'>;

/** The loaded list narrowed by read state, then by project; the order is kept. */
export function filterNotifications<T extends Pick<Notification, 'is_read' | 'project_id'>>(
  list: readonly T[],
  readFilter: ReadFilter,
  projectFilter: ProjectFilter,
): T[] {
  return list
    .filter((n) => readFilter === 'all' || (readFilter === 'unread' ? !n.is_read : n.is_read))
    .filter((n) => projectFilter === 'all' || n.project_id === projectFilter);
}

/** The rows "Mark all as read" sends: every unread loaded row, whatever the filters show. */
export function unreadNotifications<T extends ReadState>(list: readonly T[] | undefined): T[] {
  return (list ?? []).filter((n) => !n.is_read);
}

/** Unread rows of a loaded list; undefined while it is not loaded. */
export function unreadCount(list: readonly ReadState[] | undefined): number | undefined {
  return list ? unreadNotifications(list).length : undefined;
}

/**
 * `action_url` when it is a route inside the app; anything else (an absolute or
 * protocol-relative address) is not followed.
 */
export function inAppRoute(url: string | null | undefined): string | null {
  if (!url || !url.startsWith('/') || url.startsWith('//') || url.startsWith('/\\')) return null;
  return url;
}

/**
 * Where opening a notification from its project page leads: its `action_url`, else the table
 * it concerns, with the marker the table page shows its banner for.
 */
export function notificationTarget(
  notification: Pick<Notification, 'id' | 'action_url' | 'table_name'>,
  projectId: string,
): string {
  const base =
    inAppRoute(notification.action_url) ??
    `/project/${projectId}/table/${encodeURIComponent(notification.table_name ?? '')}`;
  const joiner = base.includes('?') ? '&' : '?';
  return `${base}${joiner}notification=new&notificationId=${encodeURIComponent(notification.id)}`;
}

/** The first line of a workspace row: "<project> - <table>: <title>". */
export function notificationHeadline(
  notification: Pick<Notification, 'project_id' | 'table_name' | 'title'>,
  projects: readonly { id: string; name: string }[] | undefined,
): string {
  const project = notification.project_id
    ? projects?.find((p) => p.id === notification.project_id)
    : undefined;
  const projectName = project?.name ?? 'Unknown project';
  return `${projectName} - ${notification.table_name || 'general'}: ${notification.title}`;
}
