import { useState, type ReactNode } from 'react';
import { Link, useParams } from 'react-router-dom';
import { useQueryClient } from '@tanstack/react-query';
import {
  AlertTriangle,
  ArrowLeft,
  CheckCircle2,
  ChevronDown,
  Clock,
  Download,
  HelpCircle,
  RefreshCw,
  XCircle,
} from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui/card';
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from '@/components/ui/collapsible';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '@/components/ui/dropdown-menu';
import { Skeleton } from '@/components/ui/skeleton';
import {
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
} from '@/components/ui/table';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import { toast } from '@/components/ui/use-toast';
import { ProviderLogo } from '@/features/projects/ProviderLogo';
import { useProject, type Project } from '@/features/projects/hooks';
import { downloadFile } from '@/lib/download';
import { cn } from '@/lib/utils';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { checkProjectHealth } from './data/check';
import { healthKeys, useProjectSnapshots } from './data/hooks';
import { isHealthStatus, STATUS_LOOK, type HealthStatus } from './grading';
import { ConnectionHistoryChart, DatabaseSizeChart } from './HealthCharts';
import { SIZE_LIMIT_MB } from './overview';
import { barPercent, countLabel, providerDetailLabel } from './providerLook';
import {
  DEFAULT_MAX_CONNECTIONS,
  detailChartPoints,
  reportFileStem,
  snapshotsCsv,
  snapshotsJson,
  timeText,
  type HealthSnapshot,
} from './snapshots';

const HISTORY_ROWS = 50;
const NO_POINTS = 'No data yet. Click Refresh to start collecting metrics.';
export const PDF_PENDING = 'PDF export arrives with the reports module';

const STATUS_ICONS: Record<HealthStatus, ReactNode> = {
  healthy: <CheckCircle2 />,
  warning: <AlertTriangle />,
  critical: <XCircle />,
  unknown: <HelpCircle />,
};

const TINTS: Record<HealthStatus, string> = {
  healthy: 'bg-emerald-500/10 border-emerald-500/30',
  warning: 'bg-amber-500/10 border-amber-500/30',
  critical: 'bg-destructive/10 border-destructive/30',
  unknown: 'bg-slate-500/10 border-slate-500/30',
};

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function historyBadge(status: string): 'default' | 'destructive' | 'secondary' {
  if (status === 'healthy') return 'default';
  if (status === 'critical') return 'destructive';
  return 'secondary';
}

function Bar({ percent, className }: { percent: number; className: string }) {
  return (
    <div className="mt-2 h-1.5 w-full overflow-hidden rounded-full bg-muted">
      <div className={cn('h-full rounded-full', className)} style={{ width: `${percent}%` }} />
    </div>
  );
}

function FigureCard({ label, children }: { label: string; children: ReactNode }) {
  return (
    <Card>
      <CardContent className="pt-6">
        <p className="text-sm text-muted-foreground">{label}</p>
        {children}
      </CardContent>
    </Card>
  );
}

function rawText(value: unknown): string {
  return typeof value === 'string' && value !== '' ? value : '—';
}

/** The fourth figure, which depends on the provider. */
function providerFigure(kind: string, latest: HealthSnapshot | undefined): [string, ReactNode] {
  const raw = latest?.raw_metrics ?? {};
  if (kind === 'supabase') return ['Edge Functions', latest?.edge_function_count ?? 0];
  if (kind === 'firebase') return ['Auth Users', Number(raw.auth_user_count ?? 0) || 0];
  if (kind === 'mongodb') return ['Database', rawText(raw.mongodb_database)];
  return ['Database', rawText(raw.mysql_database || raw.neon_project_id)];
}

function Figures({ kind, latest }: { kind: string; latest: HealthSnapshot | undefined }) {
  const firebase = kind === 'firebase';
  const size = latest?.db_size_mb ?? 0;
  const active = latest?.active_connections ?? null;
  const limit = latest?.max_connections || DEFAULT_MAX_CONNECTIONS;
  const [fourthLabel, fourthValue] = providerFigure(kind, latest);
  return (
    <div className="grid grid-cols-2 gap-4 lg:grid-cols-4">
      <FigureCard label="DB Size">
        <p className="text-2xl font-bold">{firebase ? 'N/A' : `${size.toFixed(1)} MB`}</p>
        {!firebase && <Bar className="bg-amber-500" percent={barPercent(size, SIZE_LIMIT_MB)} />}
      </FigureCard>
      <FigureCard label="Connections">
        <p className="text-2xl font-bold" data-testid="detail-connections">
          {firebase ? 'Serverless' : `${active ?? '—'} / ${limit}`}
        </p>
        {!firebase && (
          <Bar className="bg-primary" percent={barPercent(active ?? 0, Math.max(limit, 1))} />
        )}
      </FigureCard>
      <FigureCard label={countLabel(kind)}>
        <p className="text-2xl font-bold">{latest?.table_count ?? 0}</p>
      </FigureCard>
      <FigureCard label={fourthLabel}>
        <p className="truncate text-2xl font-bold">{fourthValue}</p>
      </FigureCard>
    </div>
  );
}

function ChartCard({
  title,
  description,
  empty,
  testId,
  children,
}: {
  title: string;
  description: string;
  empty: boolean;
  testId: string;
  children: ReactNode;
}) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>{title}</CardTitle>
        <CardDescription>{description}</CardDescription>
      </CardHeader>
      <CardContent className="h-[250px]" data-testid={testId}>
        {empty ? <p className="text-sm text-muted-foreground">{NO_POINTS}</p> : children}
      </CardContent>
    </Card>
  );
}

function SnapshotHistory({ snapshots, kind }: { snapshots: HealthSnapshot[]; kind: string }) {
  const newestFirst = snapshots.slice(-HISTORY_ROWS).reverse();
  return (
    <Card>
      <CardHeader>
        <CardTitle>Snapshot History ({snapshots.length} records)</CardTitle>
        <CardDescription>All health check snapshots for this project</CardDescription>
      </CardHeader>
      <CardContent>
        {snapshots.length === 0 ? (
          <p className="text-sm text-muted-foreground">
            No snapshots yet. Click Refresh to run the first health check.
          </p>
        ) : (
          <div className="max-h-[300px] overflow-auto">
            <Table>
              <TableHeader className="sticky top-0 bg-background">
                <TableRow>
                  <TableHead>Time</TableHead>
                  <TableHead>Status</TableHead>
                  <TableHead>DB Size</TableHead>
                  <TableHead>Connections</TableHead>
                  <TableHead>{countLabel(kind)}</TableHead>
                  <TableHead>Warnings</TableHead>
                </TableRow>
              </TableHeader>
              <TableBody>
                {newestFirst.map((s) => (
                  <TableRow key={s.id} data-testid="snapshot-row">
                    <TableCell>{timeText(s.checked_at, 'MMM dd HH:mm:ss')}</TableCell>
                    <TableCell>
                      <Badge variant={historyBadge(s.status)}>{s.status}</Badge>
                    </TableCell>
                    <TableCell>{(s.db_size_mb ?? 0).toFixed(1)} MB</TableCell>
                    <TableCell>
                      {s.active_connections ?? '—'} / {s.max_connections ?? DEFAULT_MAX_CONNECTIONS}
                    </TableCell>
                    <TableCell>{s.table_count ?? 0}</TableCell>
                    <TableCell>{(s.warnings ?? []).length}</TableCell>
                  </TableRow>
                ))}
              </TableBody>
            </Table>
          </div>
        )}
      </CardContent>
    </Card>
  );
}

function ExportMenu({ project, snapshots }: { project: Project; snapshots: HealthSnapshot[] }) {
  const stem = reportFileStem(project.name, project.id);
  const exportCsv = () => {
    if (snapshots.length === 0) return;
    downloadFile(snapshotsCsv(snapshots), `${stem}.csv`, 'text/csv');
    toast({ title: 'Exported', description: 'CSV report downloaded.' });
  };
  const exportJson = () => {
    if (snapshots.length === 0) return;
    downloadFile(snapshotsJson(snapshots), `${stem}.json`, 'application/json');
    toast({ title: 'Exported', description: 'JSON report downloaded.' });
  };
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="outline">
          <Download /> Export
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <Tooltip>
          <TooltipTrigger asChild>
            <span tabIndex={0} aria-label={PDF_PENDING}>
              <DropdownMenuItem disabled> Export as PDF</DropdownMenuItem>
            </span>
          </TooltipTrigger>
          <TooltipContent>{PDF_PENDING}</TooltipContent>
        </Tooltip>
        <DropdownMenuItem onSelect={exportCsv}> Export as CSV</DropdownMenuItem>
        <DropdownMenuItem onSelect={exportJson}> Export as JSON</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function useDetailRefresh(projectId: string) {
  const queryClient = useQueryClient();
  const [running, setRunning] = useState(false);
  const refresh = async () => {
    if (running) return;
    setRunning(true);
    try {
      const check = await checkProjectHealth(projectId, 'detail');
      await queryClient.invalidateQueries({ queryKey: healthKeys.snapshots(projectId) });
      if (check.saveError) {
        // The figures on this page come from the stored snapshots, so they stay old.
        toast({
          variant: 'destructive',
          title: 'Snapshot not saved',
          description: `The check ran, but its result could not be stored: ${check.saveError.message}`,
        });
      } else {
        toast({
          title: 'Health Check Complete',
          description: check.measurement.cache_hit
            ? 'Returned cached metrics.'
            : 'Fresh metrics collected.',
        });
      }
    } catch (error) {
      toast({ variant: 'destructive', title: 'Error', description: errorText(error) });
    } finally {
      setRunning(false);
    }
  };
  return { running, refresh };
}

function DetailPlaceholder() {
  return (
    <div className="space-y-6 p-4 sm:p-6" data-testid="health-loading">
      <Skeleton className="h-10 w-72" />
      <div className="grid grid-cols-2 gap-4 lg:grid-cols-4">
        {[0, 1, 2, 3].map((i) => (
          <Skeleton key={i} className="h-24" />
        ))}
      </div>
      <Skeleton className="h-64" />
    </div>
  );
}

function DetailContent({ project, snapshots }: { project: Project; snapshots: HealthSnapshot[] }) {
  const { running, refresh } = useDetailRefresh(project.id);
  const latest = snapshots.at(-1);
  const status: HealthStatus = latest && isHealthStatus(latest.status) ? latest.status : 'unknown';
  const look = STATUS_LOOK[status];
  const kind = project.db_provider || 'supabase';
  const points = detailChartPoints(snapshots);
  const warnings = latest?.warnings ?? [];

  return (
    <div className="space-y-6 p-4 sm:p-6">
      <Button asChild variant="ghost" size="sm">
        <Link to="/health">
          <ArrowLeft /> Health Monitor
        </Link>
      </Button>
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="flex items-center gap-3">
          <div className={cn('rounded-lg border p-2', TINTS[status])}>
            <ProviderLogo provider={kind} size={32} decorative />
          </div>
          <div>
            <h1 className="text-2xl font-bold tracking-tight">{project.name}</h1>
            <p className="flex items-center gap-1.5 text-sm text-muted-foreground">
              {providerDetailLabel(kind)} • <Clock className="size-4" />
              {latest
                ? `Checked ${timeText(latest.checked_at, 'MMM dd, hh:mm:ss a')}`
                : 'Never checked'}
            </p>
          </div>
        </div>
        <div className="flex items-center gap-2">
          <Badge variant="outline" className={cn('gap-1', look.text)} data-testid="detail-status">
            {STATUS_ICONS[status]}
            {look.label}
          </Badge>
          <Button variant="outline" onClick={() => void refresh()} disabled={running}>
            <RefreshCw className={cn(running && 'animate-spin')} /> Refresh
          </Button>
          <ExportMenu project={project} snapshots={snapshots} />
        </div>
      </div>

      <Figures kind={kind} latest={latest} />

      <div className="grid gap-4 lg:grid-cols-2">
        <ChartCard
          title="Connection History"
          description="Active connections over recent health checks"
          empty={points.length === 0}
          testId="connection-chart"
        >
          <ConnectionHistoryChart points={points} />
        </ChartCard>
        <ChartCard
          title="Database Size Trend"
          description="Storage usage over recent health checks (MB)"
          empty={points.length === 0}
          testId="size-chart"
        >
          <DatabaseSizeChart points={points} />
        </ChartCard>
      </div>

      {warnings.length > 0 && (
        <Card>
          <CardHeader>
            <CardTitle>Active Warnings ({warnings.length})</CardTitle>
          </CardHeader>
          <CardContent>
            <ul className="space-y-2">
              {warnings.map((warning, i) => (
                <li
                  key={i}
                  className="flex items-center gap-2 rounded-md border border-amber-500/30 bg-amber-500/10 p-2 text-sm text-amber-800"
                >
                  <AlertTriangle className="size-4" /> {warning}
                </li>
              ))}
            </ul>
          </CardContent>
        </Card>
      )}

      <SnapshotHistory snapshots={snapshots} kind={kind} />

      <Card>
        <Collapsible>
          <CardHeader>
            <CollapsibleTrigger className="group flex items-center gap-2 text-left">
              <CardTitle>Raw Metrics (Latest)</CardTitle>
              <ChevronDown className="size-4 transition-transform group-data-[state=open]:rotate-180" />
            </CollapsibleTrigger>
          </CardHeader>
          <CollapsibleContent>
            <CardContent>
              <pre className="overflow-x-auto rounded bg-muted p-3 font-mono text-xs">
                {JSON.stringify(latest?.raw_metrics ?? {}, null, 2)}
              </pre>
            </CardContent>
          </CollapsibleContent>
        </Collapsible>
      </Card>
    </div>
  );
}

export function HealthDetailPage() {
  const { projectId } = useParams();
  const project = useProject(projectId);
  const snapshots = useProjectSnapshots(projectId);
  usePageMeta('Project Health', 'Health checks of one project.', null, null, project.data?.name);

  if (project.isLoading || snapshots.isLoading) return <DetailPlaceholder />;
  if (!project.data?.id) {
    return (
      <div className="space-y-4 p-4 sm:p-6">
        <h1 className="text-lg font-medium">Project not found.</h1>
        <Button asChild variant="outline">
          <Link to="/health">
            <ArrowLeft /> Back to Health Monitor
          </Link>
        </Button>
      </div>
    );
  }
  return <DetailContent project={project.data} snapshots={snapshots.data ?? []} />;
}
