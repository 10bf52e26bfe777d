import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { ScrollArea } from '@/components/ui/scroll-area';
import { Skeleton } from '@/components/ui/skeleton';
import { formatRelativeTime } from '@/lib/relative-time';
import { cn } from '@/lib/utils';
import { ACTIVITY_LOOKS } from './activityKinds';
import { knownKind, type ActivityItem } from './activityStream';
import { useActivityFeed } from './data/hooks';

function ActivityRow({ item }: { item: ActivityItem }) {
  const look = ACTIVITY_LOOKS[knownKind(item.icon)];
  return (
    <li className="flex items-start gap-3" data-testid="activity-item">
      <span
        className={cn(
          'flex size-8 shrink-0 items-center justify-center rounded-full border',
          look.tone,
        )}
      >
        <look.icon className={cn('size-4', look.spins && 'animate-spin')} aria-hidden="true" />
      </span>
      <div className="min-w-0 flex-1">
        <div className="flex items-baseline justify-between gap-2">
          <p className="truncate text-sm font-medium">{item.title}</p>
          <time dateTime={item.time} className="shrink-0 text-xs text-muted-foreground">
            {formatRelativeTime(item.time, { withoutAbout: true })}
          </time>
        </div>
        <p className="truncate font-mono text-xs text-muted-foreground" title={item.desc}>
          {item.desc}
        </p>
      </div>
    </li>
  );
}

/** Recent syncs, queries, log entries and notifications, newest first, for one or all projects. */
export function ActivityFeed({ projectId }: { projectId?: string }) {
  const feed = useActivityFeed(projectId);
  const items = feed.data ?? [];
  return (
    <Card className="gap-4" aria-labelledby="activity-feed-title">
      <CardHeader>
        <CardTitle id="activity-feed-title" className="flex items-center gap-2">
          <span className="relative flex size-2.5" aria-hidden="true">
            <span className="absolute inline-flex size-full animate-ping rounded-full bg-emerald-400 opacity-75" />
            <span className="relative inline-flex size-2.5 rounded-full bg-emerald-500" />
          </span>
          Activity Feed
        </CardTitle>
      </CardHeader>
      <CardContent>
        <ScrollArea className="h-[360px]">
          {feed.isLoading ? (
            <div className="space-y-4 pr-3" aria-busy="true">
              {[0, 1, 2, 3].map((i) => (
                <div key={i} className="flex items-center gap-3" data-testid="activity-placeholder">
                  <Skeleton className="size-8 rounded-full" />
                  <div className="flex-1 space-y-2">
                    <Skeleton className="h-3 w-1/3" />
                    <Skeleton className="h-3 w-2/3" />
                  </div>
                </div>
              ))}
            </div>
          ) : items.length === 0 ? (
            <div className="flex h-[320px] flex-col items-center justify-center gap-1 text-center">
              <p className="text-sm font-medium">No activity yet</p>
              <p className="text-xs text-muted-foreground">
                Queries, syncs, and changes will appear here
              </p>
            </div>
          ) : (
            <ul className="space-y-4 pr-3" aria-label="Recent activity">
              {items.map((item) => (
                <ActivityRow key={item.id} item={item} />
              ))}
            </ul>
          )}
        </ScrollArea>
      </CardContent>
    </Card>
  );
}
