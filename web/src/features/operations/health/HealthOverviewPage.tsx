import { useMemo } from 'react';
import { Link } from 'react-router-dom';
import { Clock, Download, Loader2, RefreshCw } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Skeleton } from '@/components/ui/skeleton';
import { ProviderLogo } from '@/features/projects/ProviderLogo';
import { useProjects } from '@/features/projects/hooks';
import { downloadFile } from '@/lib/download';
import { cn } from '@/lib/utils';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { useOverviewSnapshots } from './data/hooks';
import { STATUS_LOOK, type HealthStatus } from './grading';
import { CardHistoryChart } from './HealthCharts';
import {
  gradesExport,
  SIZE_LIMIT_MB,
  sortCards,
  statusCounts,
  warningEntries,
  type HealthCard,
  type HealthProject,
} from './overview';
import { barPercent, countLabel, providerBadgeClass } from './providerLook';
import { scanButtonLabel } from './scan';
import { timeText } from './snapshots';
import { StatusPill } from './StatusPill';
import { useHealthScan } from './useHealthScan';

const COUNTERS: Array<{ status: HealthStatus; label: string; className: string }> = [
  { status: 'healthy', label: 'Healthy', className: 'text-emerald-600' },
  { status: 'warning', label: 'Warnings', className: 'text-amber-600' },
  { status: 'critical', label: 'Critical', className: 'text-destructive' },
  { status: 'unknown', label: 'Unknown', className: 'text-slate-500' },
];

function Bar({ percent, className }: { percent: number; className?: string }) {
  return (
    <div className="h-1.5 w-full overflow-hidden rounded-full bg-muted">
      <div className={cn('h-full rounded-full', className)} style={{ width: `${percent}%` }} />
    </div>
  );
}

function Figure({
  label,
  value,
  className,
}: {
  label: string;
  value: string | number;
  className?: string;
}) {
  return (
    <div>
      <p className="text-[11px] text-muted-foreground">{label}</p>
      <p className={cn('text-sm font-semibold', className)}>{value}</p>
    </div>
  );
}

function ProjectHealthCard({ card }: { card: HealthCard }) {
  const look = STATUS_LOOK[card.status];
  const firebase = card.provider === 'firebase';
  return (
    <Card data-testid="health-card" data-status={card.status} className="flex flex-col">
      <CardContent className="flex flex-1 flex-col gap-3 pt-6">
        <div className="flex items-center justify-between gap-2">
          <span
            className={cn(
              'inline-flex items-center gap-1.5 rounded-md border px-2 py-0.5 text-xs font-medium',
              providerBadgeClass(card.provider),
            )}
          >
            <ProviderLogo provider={card.provider} size={14} decorative />
            {card.provider_label || card.provider}
          </span>
          <StatusPill status={card.status} />
        </div>
        <div>
          <h3 className="flex items-center gap-2 font-semibold">
            {card.name}
            {card.is_loading && <Loader2 className="size-4 animate-spin text-muted-foreground" />}
          </h3>
          <p className="text-xs text-muted-foreground">{card.env_tag}</p>
        </div>
        {card.error && (
          <p className="rounded-md border border-red-500/30 bg-red-500/10 p-2 text-xs text-red-700">
            {card.error}
          </p>
        )}
        <div className="space-y-1">
          <div className="flex justify-between text-xs">
            <span className="text-muted-foreground">Connections</span>
            <span className="font-medium" data-testid="card-connections">
              {firebase
                ? 'Serverless'
                : `${card.active_connections ?? '--'} / ${card.max_connections}`}
            </span>
          </div>
          {!firebase && (
            <Bar
              className="bg-primary"
              percent={
                card.active_connections
                  ? barPercent(card.active_connections, Math.max(card.max_connections, 1))
                  : 0
              }
            />
          )}
        </div>
        <div className="space-y-1">
          <div className="flex justify-between text-xs">
            <span className="text-muted-foreground">DB Size</span>
            <span className="font-medium">
              {firebase ? 'N/A' : `${card.db_size_mb.toFixed(1)} MB`}
            </span>
          </div>
          {!firebase && (
            <Bar className="bg-amber-500" percent={barPercent(card.db_size_mb, SIZE_LIMIT_MB)} />
          )}
        </div>
        <div className="flex flex-wrap gap-4">
          <Figure
            label={countLabel(card.provider)}
            value={card.collection_count ?? card.table_count}
          />
          {card.provider === 'supabase' && (
            <Figure label="Edge Functions" value={card.edge_function_count} />
          )}
          {firebase && <Figure label="Auth Users" value={card.auth_user_count ?? 0} />}
          {card.cache_hit ? (
            <Figure label="Cached" value="⚡ Fast" className="text-cyan-600" />
          ) : (
            <Figure label="Live" value="🔄 Fresh" className="text-emerald-600" />
          )}
        </div>
        <div className="h-12">
          <CardHistoryChart points={card.history} colour={look.stroke} />
        </div>
        {card.warnings.map((warning, i) => (
          <p
            key={i}
            className="rounded-md border border-amber-500/30 bg-amber-500/10 p-2 text-xs text-amber-800"
          >
            {warning}
          </p>
        ))}
        <div className="mt-auto flex items-center justify-between border-t pt-3 text-xs text-muted-foreground">
          <span>Checked {card.last_checked ? timeText(card.last_checked, 'HH:mm:ss') : 'N/A'}</span>
          <Button asChild variant="ghost" size="sm">
            <Link to={`/health/${card.project_id}`}>View Details </Link>
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

function OverviewPlaceholder() {
  return (
    <div className="space-y-6 p-4 sm:p-6" data-testid="health-loading">
      <Skeleton className="h-8 w-64" />
      <Skeleton className="h-4 w-48" />
      <div className="grid gap-4 sm:grid-cols-4">
        {[0, 1, 2, 3].map((i) => (
          <Skeleton key={i} className="h-20" />
        ))}
      </div>
      <div className="grid gap-4 md:grid-cols-3">
        {[0, 1, 2].map((i) => (
          <Skeleton key={i} className="h-64" />
        ))}
      </div>
    </div>
  );
}

export function HealthOverviewPage() {
  usePageMeta('Workspace Health', 'Connection usage and database size of every project.');
  const projectList = useProjects();
  const projects = useMemo<HealthProject[] | undefined>(
    () => projectList.data?.map((p) => ({ id: p.id, name: p.name, db_provider: p.db_provider })),
    [projectList.data],
  );
  const ids = useMemo(() => projects?.map((p) => p.id), [projects]);
  const snapshots = useOverviewSnapshots(ids);
  // A snapshot read that fails still shows the projects, as never checked.
  const stored = snapshots.isError ? [] : snapshots.data;
  const { cards, scanning, cooldown, lastUpdated, refreshAll } = useHealthScan(projects, stored);

  if (!projects || !cards) return <OverviewPlaceholder />;

  const sorted = sortCards(cards);
  const counts = statusCounts(cards);
  const warnings = warningEntries(sorted);

  const exportGrades = () => {
    const now = new Date();
    downloadFile(
      JSON.stringify(gradesExport(sorted, now), null, 2),
      `health-grades-${timeText(now, 'yyyy-MM-dd-HHmmss')}.json`,
      'application/json',
    );
  };

  return (
    <div className="space-y-6 p-4 sm:p-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold tracking-tight">Workspace Health</h1>
          <p className="mt-1 flex items-center gap-1.5 text-sm text-muted-foreground">
            <Clock className="size-4" />
            {lastUpdated
              ? `Last updated ${timeText(lastUpdated, 'hh:mm:ss a')}`
              : 'Not checked this session'}
          </p>
        </div>
        <div className="flex gap-2">
          <Button variant="outline" onClick={exportGrades} disabled={cards.length === 0}>
            <Download /> Export grades (JSON)
          </Button>
          <Button onClick={() => void refreshAll()} disabled={scanning || cooldown > 0}>
            {scanning ? <Loader2 className="animate-spin" /> : <RefreshCw />}
            {scanButtonLabel(cooldown)}
          </Button>
        </div>
      </div>

      <div className="grid grid-cols-2 gap-4 sm:grid-cols-4">
        {COUNTERS.map((counter) => (
          <Card key={counter.status}>
            <CardContent className="pt-6">
              <p className="text-sm text-muted-foreground">{counter.label}</p>
              <p
                className={cn('text-3xl font-bold', counter.className)}
                data-testid={`count-${counter.status}`}
              >
                {counts[counter.status]}
              </p>
            </CardContent>
          </Card>
        ))}
      </div>

      <div className="grid gap-4 md:grid-cols-2 xl:grid-cols-3">
        {sorted.map((card) => (
          <ProjectHealthCard key={card.project_id} card={card} />
        ))}
      </div>

      {warnings.length > 0 && (
        <Card>
          <CardHeader>
            <CardTitle>Active System Warnings</CardTitle>
          </CardHeader>
          <CardContent>
            <ul className="divide-y">
              {warnings.map((entry, i) => (
                <li key={i} className="flex items-center justify-between gap-3 py-2 text-sm">
                  <span>
                    <span className="font-medium">{entry.name}</span>: {entry.warning}
                  </span>
                  <Badge variant={entry.status === 'critical' ? 'destructive' : 'outline'}>
                    {STATUS_LOOK[entry.status].label}
                  </Badge>
                </li>
              ))}
            </ul>
          </CardContent>
        </Card>
      )}
    </div>
  );
}
