import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Bell, CheckCheck } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Card, CardContent } from '@/components/ui/card';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import { toast } from '@/components/ui/use-toast';
import { useProjects, type Project } from '@/features/projects/hooks';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { cn } from '@/lib/utils';
import { localDateTime } from '../localTime';
import { useMarkNotificationRead, useMarkNotificationsRead, useNotifications } from './hooks';
import {
  filterNotifications,
  inAppRoute,
  notificationHeadline,
  unreadNotifications,
  type ReadFilter,
} from './rules';
import type { Notification } from './types';

const READ_FILTERS: readonly { value: ReadFilter; label: string }[] = [
  { value: 'all', label: 'All' },
  { value: 'unread', label: 'Unread' },
  { value: 'read', label: 'Read' },
];

// Table errors arrive as plain objects with a `message`, not as `Error` instances.
function messageOf(error: unknown): string {
  if (typeof error === 'object' && error !== null && 'message' in error) {
    const { message } = error as { message: unknown };
    if (typeof message === 'string') return message;
  }
  return '';
}

export function NotificationsPage() {
  usePageMeta(
    'Notifications',
    'View and manage all activity notifications across your database projects. Track table changes, deployments, and important events.',
    'notifications, alerts, activity feed, database events',
  );
  const notifications = useNotifications();
  const projects = useProjects().data;
  const markAll = useMarkNotificationsRead();
  const [readFilter, setReadFilter] = useState<ReadFilter>('all');
  const [projectFilter, setProjectFilter] = useState('all');
  const [busy, setBusy] = useState(false);

  const loaded = notifications.data ?? [];
  const unread = unreadNotifications(loaded);
  const shown = filterNotifications(loaded, readFilter, projectFilter);

  const markAllRead = async () => {
    const ids = unreadNotifications(notifications.data).map((n) => n.id);
    if (ids.length === 0) {
      toast.info('All notifications are already read');
      return;
    }
    setBusy(true);
    try {
      await markAll.mutateAsync(ids);
      toast.success(`Marked ${ids.length} notification(s) as read`);
    } catch (error) {
      console.error('Error marking all as read:', error);
      toast.error(messageOf(error) || 'Failed to mark all as read');
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="mx-auto flex w-full max-w-5xl flex-col gap-6 p-4 sm:p-6">
      <div>
        <h1 className="text-2xl font-bold tracking-tight">Notifications</h1>
        <p className="text-sm text-muted-foreground">
          Activity feed and required actions across your projects
        </p>
      </div>

      <div className="flex flex-wrap items-center gap-3">
        <div role="group" aria-label="Read state" className="flex gap-1">
          {READ_FILTERS.map((f) => (
            <Button
              key={f.value}
              size="sm"
              variant={readFilter === f.value ? 'default' : 'outline'}
              aria-pressed={readFilter === f.value}
              onClick={() => setReadFilter(f.value)}
            >
              {f.label}
            </Button>
          ))}
        </div>
        <Select value={projectFilter} onValueChange={setProjectFilter}>
          <SelectTrigger className="w-56" aria-label="Filter by project">
            <SelectValue placeholder="Filter by project" />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="all">All Projects</SelectItem>
            {(projects ?? []).map((p) => (
              <SelectItem key={p.id} value={p.id}>
                {p.name}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        <Button
          size="sm"
          variant="outline"
          className="ml-auto"
          disabled={busy || unread.length === 0}
          onClick={() => void markAllRead()}
        >
          <CheckCheck />
          Mark all as read
        </Button>
      </div>

      <Card>
        <CardContent className="p-0">
          {shown.length === 0 ? (
            <div className="flex flex-col items-center gap-2 py-12 text-muted-foreground">
              <Bell className="size-8" aria-hidden="true" />
              <p>No notifications yet</p>
            </div>
          ) : (
            <ul className="divide-y" aria-label="Notifications">
              {shown.map((n) => (
                <NotificationRow key={n.id} notification={n} projects={projects} />
              ))}
            </ul>
          )}
        </CardContent>
      </Card>
    </div>
  );
}

function NotificationRow({
  notification,
  projects,
}: {
  notification: Notification;
  projects: readonly Project[] | undefined;
}) {
  const navigate = useNavigate();
  const markRead = useMarkNotificationRead();
  const target = inAppRoute(notification.action_url);
  return (
    <li
      className={cn('flex items-start gap-4 px-4 py-3', !notification.is_read && 'bg-primary/5')}
      data-read={notification.is_read}
    >
      <div className="min-w-0 flex-1">
        <p className={cn('text-sm', !notification.is_read && 'font-semibold')}>
          {notificationHeadline(notification, projects)}
        </p>
        {notification.message ? (
          <p className="text-sm text-muted-foreground">{notification.message}</p>
        ) : null}
        <p className="text-xs text-muted-foreground">{localDateTime(notification.created_at)}</p>
      </div>
      <div className="flex shrink-0 gap-2">
        {target && (
          <Button size="sm" variant="outline" onClick={() => navigate(target)}>
            {notification.action_label || 'Open'}
          </Button>
        )}
        {!notification.is_read && (
          <Button
            size="sm"
            variant="ghost"
            disabled={markRead.isPending}
            // A failed single mark stays silent; the next refetch shows the true state.
            onClick={() => markRead.mutate(notification.id)}
          >
            Mark read
          </Button>
        )}
      </div>
    </li>
  );
}
