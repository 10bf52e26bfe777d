import { useNavigate, useParams } from 'react-router-dom';
import { Bell, Sparkles } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { useProject } from '@/features/projects/hooks';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { localDateTime } from '../localTime';
import { useMarkNotificationRead, useProjectNotifications } from './hooks';
import { notificationTarget } from './rules';
import type { Notification } from './types';

export function ProjectNotificationsPage() {
  const { id } = useParams();
  const projectId = id ?? '';
  const project = useProject(id);
  usePageMeta(
    'Notifications',
    'View and manage project notifications.',
    null,
    null,
    project.data?.name,
  );
  const notifications = useProjectNotifications(id);
  const markRead = useMarkNotificationRead();
  const navigate = useNavigate();

  const open = async (notification: Notification) => {
    if (!notification.is_read) {
      try {
        await markRead.mutateAsync(notification.id);
      } catch {
        // The row stays unread and the user stays here; the next refetch shows the truth.
        return;
      }
    }
    navigate(notificationTarget(notification, projectId));
  };

  const list = notifications.data ?? [];
  return (
    <div className="mx-auto flex w-full max-w-5xl flex-col gap-6 p-4 sm:p-6">
      <div>
        <h1 className="text-2xl font-bold tracking-tight">Project Notifications</h1>
        <p className="text-sm text-muted-foreground">All activity and alerts for this project</p>
      </div>
      <Card>
        <CardHeader>
          <CardTitle>Recent notifications</CardTitle>
        </CardHeader>
        <CardContent>
          {list.length === 0 ? (
            <div className="flex flex-col items-center gap-2 py-10 text-muted-foreground">
              <Bell className="size-8" aria-hidden="true" />
              <p>No project notifications yet</p>
            </div>
          ) : (
            <ul className="divide-y" aria-label="Project notifications">
              {list.map((n) => (
                <li key={n.id} className="flex items-start gap-4 py-3">
                  <div className="min-w-0 flex-1">
                    <p className="flex items-center gap-2 text-sm font-medium">
                      <span>{n.title}</span>
                      {!n.is_read && (
                        <Badge className="gap-1">
                          <Sparkles className="size-3" aria-hidden="true" />
                          NEW
                        </Badge>
                      )}
                    </p>
                    {n.message ? (
                      <p className="text-sm text-muted-foreground">{n.message}</p>
                    ) : null}
                    <p className="text-xs text-muted-foreground">{localDateTime(n.created_at)}</p>
                  </div>
                  <Button size="sm" variant="outline" onClick={() => void open(n)}>
                    Open
                  </Button>
                </li>
              ))}
            </ul>
          )}
        </CardContent>
      </Card>
    </div>
  );
}
