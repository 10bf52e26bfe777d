import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { AlertTriangle, ArrowRight, CheckCircle2, Database, Info, XCircle } from 'lucide-react';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Skeleton } from '@/components/ui/skeleton';
import { formatRelativeTime } from '@/lib/relative-time';
import { cn } from '@/lib/utils';
import {
  useCacheStatus,
  useConnectionInsights,
  useRecentQueries,
  useSchemaHealth,
  useTopTables,
} from './data';
import { queryKind, type CacheState, type QueryKind } from './rules';
import { useConnectionStatus } from '../connection/hooks';
import { connectionState, insightStatus, lastConnected } from '../connection/status';

function ago(time: string | null | undefined, never = 'Never'): string {
  return time ? formatRelativeTime(time, { withoutAbout: true }) : never;
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-3 text-sm">
      <span className="shrink-0 whitespace-nowrap text-muted-foreground">{label}</span>
      <span className="text-right font-medium">{children}</span>
    </div>
  );
}

function SmallCard({
  title,
  action,
  children,
  footer,
  className,
}: {
  title: string;
  action?: ReactNode;
  children: ReactNode;
  footer?: ReactNode;
  className?: string;
}) {
  return (
    <Card className={cn('gap-4 py-5', className)}>
      <CardHeader className="flex flex-row items-center justify-between px-5">
        <CardTitle className="text-sm">{title}</CardTitle>
        {action}
      </CardHeader>
      <CardContent className="flex flex-1 flex-col gap-3 px-5">{children}</CardContent>
      {footer && <div className="border-t px-5 pt-3 text-xs text-muted-foreground">{footer}</div>}
    </Card>
  );
}

function Placeholders({ rows }: { rows: number }) {
  return (
    <>
      {Array.from({ length: rows }, (_, i) => (
        <Skeleton key={i} className="h-5 w-full" />
      ))}
    </>
  );
}

export function ConnectionInsightsCard({ projectId }: { projectId: string }) {
  const { data, isLoading } = useConnectionInsights(projectId);
  const connection = useConnectionStatus(projectId);
  const percent = data ? Math.round(data.errorRate * 100) : 0;
  const status = data
    ? insightStatus(connectionState(connection.data), data.stability, data.total)
    : 'unchecked';
  return (
    <SmallCard
      title="Connection Insights"
      footer={
        data && data.total > 0 ? (
          <div className="flex justify-between">
            <span>{data.total} queries tracked</span>
            <span className={percent > 10 ? 'text-red-600' : 'text-emerald-600'}>
              {percent}% error rate
            </span>
          </div>
        ) : undefined
      }
    >
      {isLoading || connection.isLoading || !data ? (
        <Placeholders rows={3} />
      ) : (
        <>
          <Row label="Last connected">
            {ago(lastConnected(connection.data, data.lastConnected))}
          </Row>
          <Row label="Avg query time">
            {data.avgQueryMs === null ? '—' : `${data.avgQueryMs}ms`}
          </Row>
          <Row label="Connection status">
            {status === 'stable' ? (
              <span className="inline-flex items-center gap-1.5 text-emerald-600">
                <span className="size-2 animate-pulse rounded-full bg-emerald-500" />
                Stable
              </span>
            ) : status === 'degraded' ? (
              <span className="text-amber-600">Degraded</span>
            ) : status === 'unstable' ? (
              <span className="inline-flex items-center gap-1 text-red-600">
                <AlertTriangle className="size-3.5" />
                Unstable
              </span>
            ) : status === 'unreachable' ? (
              <span className="inline-flex items-center gap-1 text-red-600">
                <XCircle className="size-3.5" />
                Unreachable
              </span>
            ) : (
              <span className="text-muted-foreground">Not checked yet</span>
            )}
          </Row>
        </>
      )}
    </SmallCard>
  );
}

const CACHE_STATE_CLASSES: Record<CacheState, string> = {
  Stale: 'text-amber-600',
  Active: 'text-emerald-600',
  'Local Only': 'text-blue-600',
  Empty: 'text-red-600',
};

export function CacheStatusCard({ projectId }: { projectId: string }) {
  const { data, isLoading } = useCacheStatus(projectId);
  return (
    <SmallCard
      title="Cache Status"
      footer={
        data ? (
          <div className="flex justify-between">
            <span>Local backup</span>
            <span className={data.localBackup ? 'text-emerald-600' : undefined}>
              {data.localBackup ? '✓ Available' : 'Not cached yet'}
            </span>
          </div>
        ) : undefined
      }
    >
      {isLoading || !data ? (
        <Placeholders rows={3} />
      ) : (
        <>
          <Row label="Schema cache">
            <span className={CACHE_STATE_CLASSES[data.state]}>{data.state}</span>
          </Row>
          <Row label="Last sync">{ago(data.lastSync)}</Row>
          <Row label="Sync success rate">
            <span
              className={
                data.successRate >= 80
                  ? 'text-emerald-600'
                  : data.successRate >= 50
                    ? 'text-amber-600'
                    : 'text-red-600'
              }
            >
              {data.successRate}%
            </span>
          </Row>
        </>
      )}
    </SmallCard>
  );
}

export function SchemaHealthCard({ projectId }: { projectId: string }) {
  const { data, isLoading } = useSchemaHealth(projectId);
  const checks = data ?? [];
  const passed = checks.filter((c) => c.status === 'pass').length;
  const warnings = checks.filter((c) => c.status === 'warn').length;
  return (
    <SmallCard
      title="Schema Health"
      action={
        <div className="flex gap-2 text-xs">
          {passed > 0 && <span className="text-emerald-600">{passed} passed</span>}
          {warnings > 0 && (
            <span className="text-amber-600">
              {warnings} {warnings === 1 ? 'warning' : 'warnings'}
            </span>
          )}
        </div>
      }
    >
      {isLoading ? (
        <Placeholders rows={3} />
      ) : checks.length === 0 ? (
        <div className="text-sm">
          <p className="font-medium">No checks available</p>
          <p className="text-muted-foreground">Sync schema to run health checks</p>
        </div>
      ) : (
        <ul className="flex flex-col gap-2">
          {checks.map((check) => (
            <li key={check.label} className="flex gap-2 text-sm">
              {check.status === 'pass' ? (
                <CheckCircle2 className="mt-0.5 size-4 shrink-0 text-emerald-600" />
              ) : check.status === 'warn' ? (
                <AlertTriangle className="mt-0.5 size-4 shrink-0 text-amber-500" />
              ) : (
                <Info className="mt-0.5 size-4 shrink-0 text-blue-500" />
              )}
              <div className="min-w-0">
                <p className="font-medium">{check.label}</p>
                <p className="text-xs text-muted-foreground">{check.detail}</p>
              </div>
            </li>
          ))}
        </ul>
      )}
    </SmallCard>
  );
}

const KIND_CLASSES: Record<QueryKind, string> = {
  SELECT: 'bg-blue-500/15 text-blue-700',
  INSERT: 'bg-emerald-500/15 text-emerald-700',
  UPDATE: 'bg-amber-500/15 text-amber-700',
  DELETE: 'bg-red-500/15 text-red-700',
  CREATE: 'bg-violet-500/15 text-violet-700',
  ALTER: 'bg-violet-500/15 text-violet-700',
  DROP: 'bg-red-500/15 text-red-700',
  TRUNCATE: 'bg-red-500/15 text-red-700',
  QUERY: 'bg-slate-500/15 text-slate-700',
};

function CardLink({ to, children }: { to: string; children: ReactNode }) {
  return (
    <Link to={to} className="inline-flex items-center gap-1 text-xs font-medium text-primary">
      {children} <ArrowRight className="size-3" />
    </Link>
  );
}

export function RecentQueriesCard({ projectId }: { projectId: string }) {
  const { data, isLoading } = useRecentQueries(projectId);
  return (
    <SmallCard
      title="Recent Queries"
      className="lg:col-span-3"
      action={<CardLink to={`/project/${projectId}/query`}>Run Query</CardLink>}
    >
      {isLoading ? (
        <Placeholders rows={4} />
      ) : !data || data.length === 0 ? (
        <div className="py-6 text-center text-sm">
          <p className="font-medium">No queries recorded yet.</p>
          <p className="text-muted-foreground">Execute a query to see it here.</p>
        </div>
      ) : (
        <ul className="flex flex-col divide-y">
          {data.map((q) => {
            const kind = queryKind(q.query);
            return (
              <li key={q.id} className="flex items-center gap-3 py-2 text-sm">
                <span
                  className={cn(
                    'w-20 shrink-0 rounded px-1.5 py-0.5 text-center text-[10px] font-semibold',
                    KIND_CLASSES[kind],
                  )}
                >
                  {kind}
                </span>
                <span className="min-w-0 flex-1 truncate font-mono text-xs">
                  {(q.query ?? '').slice(0, 120)}
                </span>
                {q.execution_time_ms !== null && q.execution_time_ms !== undefined && (
                  <span className="shrink-0 text-xs text-muted-foreground">
                    {q.execution_time_ms}ms
                  </span>
                )}
                {q.status === 'success' ? (
                  <CheckCircle2 aria-label="success" className="size-4 shrink-0 text-emerald-600" />
                ) : (
                  <XCircle
                    aria-label={q.status ?? 'error'}
                    className="size-4 shrink-0 text-red-600"
                  />
                )}
                <span className="w-24 shrink-0 text-right text-xs text-muted-foreground">
                  {ago(q.created_at, '—')}
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </SmallCard>
  );
}

export function TopTablesCard({
  projectId,
  isMongo,
  viewAllPath,
}: {
  projectId: string;
  isMongo: boolean;
  viewAllPath: string;
}) {
  const { data, isLoading } = useTopTables(projectId);
  const unit = isMongo ? 'docs' : 'rows';
  return (
    <SmallCard
      title={isMongo ? 'Top Collections' : 'Top Tables'}
      className="lg:col-span-2"
      action={<CardLink to={`/project/${projectId}${viewAllPath}`}>View All</CardLink>}
    >
      {isLoading ? (
        <Placeholders rows={4} />
      ) : !data || data.length === 0 ? (
        <div className="py-6 text-center text-sm">
          <p className="font-medium">{isMongo ? 'No collections found' : 'No tables found'}</p>
          <p className="text-muted-foreground">Sync schema to populate this list</p>
        </div>
      ) : (
        <ol className="flex flex-col gap-1">
          {data.map((t, index) => (
            <li key={t.name}>
              <Link
                to={`/project/${projectId}/table/${encodeURIComponent(t.name)}`}
                className="flex items-center gap-3 rounded-md px-2 py-1.5 text-sm hover:bg-muted"
              >
                <span className="w-5 shrink-0 text-xs text-muted-foreground">{index + 1}</span>
                <Database className="size-4 shrink-0 text-muted-foreground" />
                <span className="min-w-0 flex-1 truncate font-medium">{t.name}</span>
                {t.rowCount > 0 && (
                  <span className="shrink-0 text-xs text-muted-foreground">
                    {t.rowCount.toLocaleString()} {unit}
                  </span>
                )}
                {t.lastQueried && (
                  <span className="shrink-0 text-xs text-muted-foreground">
                    {ago(t.lastQueried)}
                  </span>
                )}
              </Link>
            </li>
          ))}
        </ol>
      )}
    </SmallCard>
  );
}
