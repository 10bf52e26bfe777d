import { useEffect, useRef, useState } from 'react';
import { AlertTriangle, Pause, Play, RefreshCw, Terminal } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Spinner } from '@/components/ui/spinner';
import { functionLogView } from './functionLogRecord';
import { useLiveLogs, type FunctionLogFetcher } from './useLiveLogs';

export interface LiveLogsPanelProps {
  projectId: string;
  slug: string;
  /** Where the records come from; the backend's function log unless a caller supplies another. */
  fetcher?: FunctionLogFetcher;
}

/** The live log of one server function, newest at the bottom. */
export function LiveLogsPanel({ projectId, slug, fetcher }: LiveLogsPanelProps) {
  const { logs, error, loading, live, pause, resume, refresh } = useLiveLogs(
    projectId,
    slug,
    fetcher,
  );
  const [raw, setRaw] = useState(false);
  const scroller = useRef<HTMLDivElement>(null);

  // The newest record is last: keep it in view whenever the list changes.
  useEffect(() => {
    const element = scroller.current;
    if (element) element.scrollTop = element.scrollHeight;
  }, [logs]);

  return (
    <Card>
      <CardHeader className="flex flex-row items-center justify-between gap-2">
        <CardTitle className="flex items-center gap-2 text-base">
          <Terminal className="size-4" aria-hidden="true" /> Live Logs
          {live && (
            <span
              data-testid="live-indicator"
              aria-hidden="true"
              className="size-2 animate-pulse rounded-full bg-success"
            />
          )}
        </CardTitle>
        <div className="flex gap-2">
          <Button size="sm" variant="outline" onClick={live ? pause : resume}>
            {live ? <Pause /> : <Play />} {live ? 'Pause' : 'Resume'}
          </Button>
          <Button size="sm" variant="outline" onClick={refresh}>
            <RefreshCw /> Refresh
          </Button>
        </div>
      </CardHeader>
      <CardContent>
        {loading ? (
          <div className="flex justify-center py-10">
            <Spinner label="Loading logs" />
          </div>
        ) : error ? (
          <div role="alert" className="flex flex-col items-center gap-2 py-8 text-center">
            <AlertTriangle className="size-6 text-warning" aria-hidden="true" />
            <p className="text-sm text-destructive">{error}</p>
            <p className="text-xs text-muted-foreground">
              Make sure a Management API access token is configured in your project.
            </p>
          </div>
        ) : logs.length === 0 ? (
          <div className="flex flex-col items-center gap-1 py-10 text-center">
            <p className="text-sm font-medium">No logs yet</p>
            <p className="text-xs text-muted-foreground">
              Invoke the function to see logs appear here
            </p>
          </div>
        ) : (
          <div className="relative">
            <Button
              size="sm"
              variant="ghost"
              className="absolute top-1 right-4 z-10"
              onClick={() => setRaw((r) => !r)}
            >
              {raw ? 'Hide Raw' : 'Show Raw'}
            </Button>
            <div
              ref={scroller}
              data-testid="live-logs-scroll"
              className="h-[400px] overflow-auto rounded-md border"
            >
              <ul className="flex flex-col gap-2 p-3">
                {logs.map((record, position) => {
                  const view = functionLogView(record, position);
                  return (
                    <li key={view.key} className="rounded-md border p-2 text-xs">
                      <div className="flex flex-wrap items-center gap-2">
                        <Badge variant="outline">{view.method}</Badge>
                        <Badge variant={view.failed ? 'destructive' : 'secondary'}>
                          {view.status}
                        </Badge>
                        <Badge variant="outline">{view.duration}</Badge>
                        <span className="text-muted-foreground">{view.time}</span>
                      </div>
                      <p className="mt-1 font-mono break-all">{view.line}</p>
                      {view.host && <p className="text-muted-foreground">host: {view.host}</p>}
                      {raw && (
                        <pre className="mt-1 overflow-auto rounded bg-muted p-2">
                          {view.rawJson}
                        </pre>
                      )}
                    </li>
                  );
                })}
              </ul>
            </div>
          </div>
        )}
      </CardContent>
    </Card>
  );
}
