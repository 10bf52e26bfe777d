import { RefreshCw } from 'lucide-react';
import { useParams } from 'react-router-dom';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { useProject } from '@/features/projects/hooks';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { useMonitoringOverview } from './data/hooks';
import { KpiCard } from './KpiCard';
import { localDateTime, monitoringView, statusBadgeVariant, type MonitoringView } from './overview';
import { QueriesErrorsChart } from './QueriesErrorsChart';

const DESCRIPTION = 'Monitor project metrics and performance.';
const EMPTY = monitoringView(undefined);

function Empty({ text }: { text: string }) {
  return <p className="text-sm text-muted-foreground">{text}</p>;
}

function When({ time }: { time: string | null | undefined }) {
  return <span className="text-xs text-muted-foreground">{localDateTime(time)}</span>;
}

function Sql({ text }: { text: string }) {
  return (
    <pre className="mt-2 overflow-x-auto rounded bg-muted p-2 font-mono text-xs whitespace-pre-wrap">
      {text}
    </pre>
  );
}

function ProjectTabs({ view }: { view: MonitoringView }) {
  return (
    <Tabs defaultValue="activity">
      <TabsList>
        <TabsTrigger value="activity">Activity</TabsTrigger>
        <TabsTrigger value="errors">Errors</TabsTrigger>
        <TabsTrigger value="slow">Slow queries</TabsTrigger>
      </TabsList>

      <TabsContent value="activity">
        <Card>
          <CardHeader>
            <CardTitle>Activity feed</CardTitle>
          </CardHeader>
          <CardContent>
            {view.activity.length === 0 ? (
              <Empty text="No activity yet." />
            ) : (
              <ul className="divide-y">
                {view.activity.slice(0, 60).map((entry, i) => {
                  const level = entry.level || 'info';
                  return (
                    <li key={entry.id ?? i} className="py-2 text-sm">
                      <div className="flex flex-wrap items-center gap-2">
                        <Badge
                          variant={level.toLowerCase() === 'error' ? 'destructive' : 'secondary'}
                        >
                          {level}
                        </Badge>
                        <Badge variant="outline">{entry.source || 'system'}</Badge>
                        <When time={entry.created_at} />
                      </div>
                      <p className="mt-1 break-words whitespace-pre-wrap">{entry.message}</p>
                    </li>
                  );
                })}
              </ul>
            )}
          </CardContent>
        </Card>
      </TabsContent>

      <TabsContent value="errors">
        <Card>
          <CardHeader>
            <CardTitle>Recent errors</CardTitle>
          </CardHeader>
          <CardContent>
            {view.recentErrors.length === 0 ? (
              <Empty text="No errors detected today." />
            ) : (
              <ul className="divide-y">
                {view.recentErrors.map((error, i) => (
                  <li key={i} className="py-2 text-sm" data-testid="recent-error">
                    <div className="flex flex-wrap items-center gap-2">
                      <Badge variant="destructive">{error.kind || 'error'}</Badge>
                      {error.source ? <Badge variant="outline">{error.source}</Badge> : null}
                      <When time={error.created_at} />
                    </div>
                    <p className="mt-1 break-words">{error.message}</p>
                    {error.sql_text ? <Sql text={error.sql_text} /> : null}
                  </li>
                ))}
              </ul>
            )}
          </CardContent>
        </Card>
      </TabsContent>

      <TabsContent value="slow">
        <Card>
          <CardHeader>
            <CardTitle>Slow queries (top)</CardTitle>
          </CardHeader>
          <CardContent>
            {view.slowQueries.length === 0 ? (
              <Empty text="No query timing data yet." />
            ) : (
              <ul className="divide-y">
                {view.slowQueries.map((query, i) => (
                  <li key={query.id ?? i} className="py-2 text-sm" data-testid="slow-query">
                    <div className="flex flex-wrap items-center gap-2">
                      <Badge variant="secondary">{query.duration_ms ?? 0}ms</Badge>
                      {query.success === false ? (
                        <Badge variant="destructive">failed</Badge>
                      ) : (
                        <Badge variant="outline">ok</Badge>
                      )}
                      <When time={query.created_at} />
                    </div>
                    {query.sql_text ? <Sql text={query.sql_text} /> : null}
                    {query.error_message ? (
                      <p className="mt-1 text-destructive">{query.error_message}</p>
                    ) : null}
                  </li>
                ))}
              </ul>
            )}
          </CardContent>
        </Card>
      </TabsContent>
    </Tabs>
  );
}

/** Monitoring of one project, inside the project frame. */
export function ProjectMonitoringPage() {
  const { id } = useParams();
  const project = useProject(id);
  usePageMeta('Monitoring', DESCRIPTION, undefined, undefined, project.data?.name);
  const overview = useMonitoringOverview(id);
  const view = overview.data ?? EMPTY;
  const status = view.status ?? 'healthy';

  return (
    <div className="flex flex-col gap-4 p-6">
      <header className="flex flex-wrap items-center justify-between gap-3">
        <h1 className="text-2xl font-bold tracking-tight">Project Monitoring</h1>
        <div className="flex flex-wrap items-center gap-2">
          <Badge variant={statusBadgeVariant(status)} data-testid="monitoring-status">
            Status: {status}
          </Badge>
          <Badge variant="outline">Auto-refresh: 15s</Badge>
          <Button variant="outline" onClick={() => void overview.refetch()}>
            <RefreshCw aria-hidden="true" /> Refresh
          </Button>
        </div>
      </header>

      <div className="grid grid-cols-2 gap-4 md:grid-cols-3 lg:grid-cols-5">
        <KpiCard label="Total queries today" value={view.queriesToday} />
        <KpiCard label="Avg query time" value={view.avgQueryMs} unit="ms" />
        <KpiCard label="Error count" value={view.errorCount} />
        <KpiCard label="Active users" value={view.activeUsers} />
        <KpiCard label="Project metrics points" value={view.metricPoints} />
      </div>

      <Card>
        <CardHeader>
          <CardTitle>Queries &amp; Errors (today)</CardTitle>
        </CardHeader>
        <CardContent className="h-[260px]" data-testid="queries-errors-chart">
          {overview.isLoading ? (
            <Empty text="Loading charts..." />
          ) : (
            <QueriesErrorsChart points={view.timeseries} />
          )}
        </CardContent>
      </Card>

      <ProjectTabs view={view} />
    </div>
  );
}
