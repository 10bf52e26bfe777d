import type { ReactNode } from 'react';
import { ChevronDown, RefreshCw } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui/card';
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from '@/components/ui/collapsible';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { useProjects } from '@/features/projects/hooks';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { useWorkspaceProfile } from '@/shared/session/profile';
import { useMonitoringOverview } from './data/hooks';
import { KpiCard } from './KpiCard';
import {
  localDateTime,
  localTime,
  monitoringView,
  statusBadgeVariant,
  type MonitoringView,
} from './overview';
import { QueriesErrorsChart } from './QueriesErrorsChart';

const DESCRIPTION =
  'Monitor real-time metrics and performance of your database projects. Track queries, connections, and system health.';
const KEYWORDS = 'monitoring, metrics, performance, database health, analytics';
const EMPTY = monitoringView(undefined);

/** A list's loading text, its empty text, or its rows. */
function ListState({
  loading,
  loadingText,
  empty,
  emptyText,
  children,
}: {
  loading: boolean;
  loadingText: string;
  empty: boolean;
  emptyText: string;
  children: ReactNode;
}) {
  if (loading) return <p className="text-sm text-muted-foreground">{loadingText}</p>;
  if (empty) return <p className="text-sm text-muted-foreground">{emptyText}</p>;
  return <>{children}</>;
}

function Statement({ label, sql }: { label: string; sql: string }) {
  return (
    <Collapsible>
      <CollapsibleTrigger className="group mt-2 flex items-center gap-1 text-xs font-medium text-muted-foreground hover:text-foreground">
        <ChevronDown className="size-3 transition-transform group-data-[state=open]:rotate-180" />
        {label}
      </CollapsibleTrigger>
      <CollapsibleContent>
        <pre className="mt-2 overflow-x-auto rounded bg-muted p-2 font-mono text-xs whitespace-pre-wrap">
          {sql}
        </pre>
      </CollapsibleContent>
    </Collapsible>
  );
}

function MonitoringTabs({ view, loading }: { view: MonitoringView; loading: boolean }) {
  return (
    <Tabs defaultValue="chart">
      <TabsList>
        <TabsTrigger value="chart">Queries &amp; Errors Chart</TabsTrigger>
        <TabsTrigger value="activity">Activity Feed</TabsTrigger>
        <TabsTrigger value="errors">Recent Errors</TabsTrigger>
        <TabsTrigger value="slow">Slow Queries</TabsTrigger>
      </TabsList>

      <TabsContent value="chart">
        <Card>
          <CardHeader>
            <CardTitle>Queries &amp; Errors (Today)</CardTitle>
          </CardHeader>
          <CardContent className="h-[300px]" data-testid="queries-errors-chart">
            {loading ? (
              <p className="text-sm text-muted-foreground">Loading chart...</p>
            ) : view.timeseries.length === 0 ? (
              <p className="text-sm text-muted-foreground">No data available</p>
            ) : (
              <QueriesErrorsChart points={view.timeseries} />
            )}
          </CardContent>
        </Card>
      </TabsContent>

      <TabsContent value="activity">
        <Card>
          <CardHeader>
            <CardTitle>Activity Feed</CardTitle>
          </CardHeader>
          <CardContent>
            <ListState
              loading={loading}
              loadingText="Loading activity..."
              empty={view.activity.length === 0}
              emptyText="No recent activity"
            >
              <ul className="divide-y">
                {view.activity.slice(0, 30).map((entry, i) => (
                  <li key={entry.id ?? i} className="py-2 text-sm">
                    <div className="flex items-center justify-between gap-2 text-xs text-muted-foreground">
                      <span className="font-medium text-foreground">
                        {entry.source || 'System'}
                      </span>
                      <span>{localTime(entry.created_at)}</span>
                    </div>
                    <p className="mt-1 break-words">{entry.message}</p>
                  </li>
                ))}
              </ul>
            </ListState>
          </CardContent>
        </Card>
      </TabsContent>

      <TabsContent value="errors">
        <Card>
          <CardHeader>
            <CardTitle>Recent Errors</CardTitle>
          </CardHeader>
          <CardContent>
            <ListState
              loading={loading}
              loadingText="Loading errors..."
              empty={view.recentErrors.length === 0}
              emptyText="No errors found! ✨"
            >
              <ul className="space-y-3">
                {view.recentErrors.map((error, i) => (
                  <li
                    key={i}
                    className="rounded-md border border-red-500/30 bg-red-500/5 p-3 text-sm"
                    data-testid="recent-error"
                  >
                    <div className="flex items-center justify-between gap-2">
                      <Badge variant="destructive">{error.kind}</Badge>
                      <span className="text-xs text-muted-foreground">
                        {localDateTime(error.created_at)}
                      </span>
                    </div>
                    <p className="mt-2 break-words">{error.message}</p>
                    {error.sql_text ? <Statement label="View SQL" sql={error.sql_text} /> : null}
                  </li>
                ))}
              </ul>
            </ListState>
          </CardContent>
        </Card>
      </TabsContent>

      <TabsContent value="slow">
        <Card>
          <CardHeader>
            <CardTitle>Slow Queries (Top 20)</CardTitle>
          </CardHeader>
          <CardContent>
            <ListState
              loading={loading}
              loadingText="Loading queries..."
              empty={view.slowQueries.length === 0}
              emptyText="No slow queries detected"
            >
              <ul className="divide-y">
                {view.slowQueries.map((query, i) => (
                  <li key={query.id ?? i} className="py-2 text-sm" data-testid="slow-query">
                    <div className="flex items-center justify-between gap-2">
                      <span className="font-semibold text-orange-500 tabular-nums">
                        {query.duration_ms ?? 0}ms
                      </span>
                      <span className="text-xs text-muted-foreground">
                        {localDateTime(query.created_at)}
                      </span>
                    </div>
                    <Statement label="View Query" sql={query.sql_text ?? ''} />
                  </li>
                ))}
              </ul>
            </ListState>
          </CardContent>
        </Card>
      </TabsContent>
    </Tabs>
  );
}

/** Monitoring of the workspace's newest project. */
export function MonitoringPage() {
  const profile = useWorkspaceProfile();
  usePageMeta('Monitoring', DESCRIPTION, KEYWORDS, profile.data?.workspace_name);
  const projects = useProjects();
  const project = projects.data?.[0];
  const overview = useMonitoringOverview(project?.id);
  const view = overview.data ?? EMPTY;
  const firstLoad = projects.isLoading || overview.isLoading;

  if (projects.data && projects.data.length === 0) {
    return (
      <div className="mx-auto w-full max-w-7xl space-y-6 p-6">
        <h1 className="text-3xl font-bold tracking-tight">Monitoring</h1>
        <div role="alert" className="rounded-lg border bg-card px-4 py-3 text-sm">
          No projects found. Create a project first to view monitoring data.
        </div>
      </div>
    );
  }

  return (
    <div className="mx-auto w-full max-w-7xl space-y-6 p-6">
      <header className="flex flex-col gap-4 sm:flex-row sm:items-center sm:justify-between">
        <div>
          <h1 className="text-3xl font-bold tracking-tight">Monitoring</h1>
          <p className="text-muted-foreground">Project: {project?.name}</p>
        </div>
        <div className="flex items-center gap-2">
          <Badge variant={statusBadgeVariant(view.status)} data-testid="monitoring-status">
            Status: {view.status ? view.status.toUpperCase() : '—'}
          </Badge>
          <Button variant="outline" disabled={firstLoad} onClick={() => void overview.refetch()}>
            <RefreshCw aria-hidden="true" /> Refresh
          </Button>
        </div>
      </header>

      <div className="grid grid-cols-2 gap-4 md:grid-cols-3 lg:grid-cols-5">
        <KpiCard label="Queries Today" value={view.queriesToday} />
        <KpiCard label="Avg Query Time" value={view.avgQueryMs} unit="ms" />
        <KpiCard label="Errors" value={view.errorCount} tone="text-destructive" />
        <KpiCard label="Active Users" value={view.activeUsers} />
        <KpiCard label="Metric Points" value={view.metricPoints} />
      </div>

      <MonitoringTabs view={view} loading={firstLoad} />

      <Card>
        <CardHeader>
          <CardTitle>Multi-project health (coming soon)</CardTitle>
          <CardDescription>
            This page will show a full multi-project grid soon. For now it uses the first
            project&apos;s monitoring payload.
          </CardDescription>
        </CardHeader>
      </Card>
    </div>
  );
}
