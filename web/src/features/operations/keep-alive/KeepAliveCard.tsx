import { useState } from 'react';
import { AlertTriangle, CheckCircle2, Clock, Database, Info, XCircle } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui/card';
import { Label } from '@/components/ui/label';
import { Skeleton } from '@/components/ui/skeleton';
import { Switch } from '@/components/ui/switch';
import { toast } from '@/components/ui/use-toast';
import { formatRelativeTime } from '@/lib/relative-time';
import { cn } from '@/lib/utils';
import { useKeepAliveHistory, useKeepAliveStatus, useToggleKeepAlive } from './data/hooks';
import { keepAliveStatusLine, type StatusLineKind } from './statusLine';

const LINE_LOOK: Record<StatusLineKind, { icon: typeof Clock; className: string }> = {
  scheduled: { icon: Clock, className: 'text-muted-foreground' },
  pinged: { icon: CheckCircle2, className: 'text-emerald-700' },
  failed: { icon: AlertTriangle, className: 'text-amber-700' },
  off: { icon: Info, className: 'text-muted-foreground' },
};

function PingHistory({ projectId }: { projectId: string }) {
  const history = useKeepAliveHistory(projectId, true);
  if (history.isLoading) {
    return (
      <div className="space-y-2">
        {[0, 1, 2].map((i) => (
          <Skeleton key={i} className="h-6" />
        ))}
      </div>
    );
  }
  const logs = history.data ?? [];
  if (logs.length === 0) {
    return <p className="text-sm text-muted-foreground">No ping history found yet.</p>;
  }
  return (
    <ul className="divide-y rounded-md border" data-testid="ping-history">
      {logs.map((log) => (
        <li key={log.id} className="flex items-center justify-between gap-2 px-3 py-2 text-sm">
          <span className="flex items-center gap-2">
            {log.status === 'success' ? (
              <CheckCircle2 className="size-4 text-emerald-600" />
            ) : (
              <XCircle className="size-4 text-destructive" />
            )}
            {log.status}
          </span>
          <span className="text-muted-foreground">
            {formatRelativeTime(log.pinged_at, { withoutAbout: true })}
          </span>
        </li>
      ))}
    </ul>
  );
}

/** Opt-in to the backend's scheduled ping that keeps a free-tier Supabase project awake. */
export function KeepAliveCard({ projectId }: { projectId: string }) {
  const status = useKeepAliveStatus(projectId);
  const toggle = useToggleKeepAlive(projectId);
  const [historyOpen, setHistoryOpen] = useState(false);
  const line = status.data ? keepAliveStatusLine(status.data, new Date()) : null;

  const onToggle = (enabled: boolean) =>
    toggle.mutate(enabled, {
      onSuccess: () =>
        toast({
          title: enabled
            ? 'Keep-alive enabled — your database will be pinged every 2 days.'
            : 'Keep-alive disabled.',
        }),
      onError: (error) =>
        toast({
          variant: 'destructive',
          title: 'Error',
          description: error.message || 'Failed to update keep-alive setting.',
        }),
    });

  return (
    <Card data-testid="keep-alive-card">
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Database className="size-5" /> Database Keep-Alive
        </CardTitle>
        <CardDescription>
          Supabase pauses free-tier projects after 7 days of inactivity. Enable this to
          automatically ping your database every 2 days and keep it active.
        </CardDescription>
      </CardHeader>
      <CardContent className="space-y-4">
        {status.isLoading ? (
          <Skeleton className="h-6 w-64" />
        ) : (
          <div className="flex items-center gap-3">
            <Switch
              id={`keep-alive-${projectId}`}
              checked={status.data?.enabled ?? false}
              disabled={status.isLoading || toggle.isPending}
              onCheckedChange={onToggle}
            />
            <Label htmlFor={`keep-alive-${projectId}`}>Keep my Supabase project alive</Label>
          </div>
        )}
        {line && (
          <p
            className={cn('flex items-center gap-2 text-sm', LINE_LOOK[line.kind].className)}
            data-testid="keep-alive-status-line"
          >
            {(() => {
              const Icon = LINE_LOOK[line.kind].icon;
              return <Icon className="size-4 shrink-0" />;
            })()}
            {line.text}
          </p>
        )}
        <Button variant="outline" size="sm" onClick={() => setHistoryOpen((open) => !open)}>
          {historyOpen ? 'Hide History' : 'View History'}
        </Button>
        {historyOpen && <PingHistory projectId={projectId} />}
      </CardContent>
    </Card>
  );
}
