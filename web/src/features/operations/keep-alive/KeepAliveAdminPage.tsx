import { useEffect } from 'react';
import { CheckCircle2, ShieldAlert, XCircle } from 'lucide-react';
import { isEdgeFunctionError } from '@/backend/EdgeFunctionError';
import { Badge } from '@/components/ui/badge';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui/card';
import { Skeleton } from '@/components/ui/skeleton';
import {
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
} from '@/components/ui/table';
import { formatRelativeTime } from '@/lib/relative-time';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { useKeepAliveAdminStats } from './data/hooks';
import type { KeepAliveAdminStats } from './types';

function relative(value: string | null | undefined) {
  return formatRelativeTime(value, { withoutAbout: true });
}

function StatCard({ title, value, note }: { title: string; value: string; note: string }) {
  return (
    <Card>
      <CardHeader>
        <CardDescription>{title}</CardDescription>
        <CardTitle className="text-3xl">{value}</CardTitle>
      </CardHeader>
      <CardContent>
        <p className="text-xs text-muted-foreground">{note}</p>
      </CardContent>
    </Card>
  );
}

function AdminOnly() {
  return (
    <Card className="max-w-xl" data-testid="keep-alive-admin-only">
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <ShieldAlert className="size-5" /> Administrators only
        </CardTitle>
        <CardDescription>
          These statistics cover every user&apos;s projects, so only administrators of this Varnel
          server can see them.
        </CardDescription>
      </CardHeader>
    </Card>
  );
}

function Stats({ stats }: { stats: KeepAliveAdminStats }) {
  const pings = stats.recentPings ?? [];
  return (
    <>
      <div className="grid gap-4 md:grid-cols-3">
        <StatCard
          title="Active Keep-Alives"
          value={String(stats.activeProjects ?? 0)}
          note="Projects opted-in for pings"
        />
        <StatCard
          title="Success Rate"
          value={`${Number(stats.successRate ?? 0).toFixed(1)}%`}
          note="Success rate in last 50 attempts"
        />
        <StatCard
          title="Recent Pings"
          value={String(pings.length)}
          note="Recorded in current view"
        />
      </div>
      <Card>
        <CardHeader>
          <CardTitle>Recent Ping Activity</CardTitle>
        </CardHeader>
        <CardContent>
          {pings.length === 0 ? (
            <p className="text-sm text-muted-foreground">No ping activity recorded yet.</p>
          ) : (
            <Table>
              <TableHeader>
                <TableRow>
                  <TableHead>Status</TableHead>
                  <TableHead>Project ID</TableHead>
                  <TableHead>Time</TableHead>
                </TableRow>
              </TableHeader>
              <TableBody>
                {pings.map((ping) => (
                  <TableRow key={ping.id}>
                    <TableCell className="flex items-center gap-2">
                      {ping.status === 'success' ? (
                        <CheckCircle2 className="size-4 text-emerald-600" />
                      ) : (
                        <XCircle className="size-4 text-destructive" />
                      )}
                      {ping.status}
                    </TableCell>
                    <TableCell className="font-mono text-xs">{ping.project_id}</TableCell>
                    <TableCell>{relative(ping.pinged_at)}</TableCell>
                  </TableRow>
                ))}
              </TableBody>
            </Table>
          )}
        </CardContent>
      </Card>
    </>
  );
}

export function KeepAliveAdminPage() {
  usePageMeta('Admin - Keep Alive', 'Internal monitoring for Supabase Keep-Alive service.');
  const stats = useKeepAliveAdminStats();
  const refused = isEdgeFunctionError(stats.error) && stats.error.statusCode === 403;

  useEffect(() => {
    if (stats.error) console.error('Failed to fetch admin stats:', stats.error);
  }, [stats.error]);

  return (
    <div className="space-y-6 p-4 sm:p-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold tracking-tight">Keep-Alive Admin</h1>
          <p className="text-sm text-muted-foreground">
            Monitoring automated Supabase database pings.
          </p>
        </div>
        {stats.data?.lastGlobalPing && (
          <Badge variant="outline">Last Run: {relative(stats.data.lastGlobalPing)}</Badge>
        )}
      </div>
      {stats.isLoading ? (
        <div className="grid gap-4 md:grid-cols-3">
          {[0, 1, 2].map((i) => (
            <Skeleton key={i} className="h-32" />
          ))}
        </div>
      ) : refused ? (
        <AdminOnly />
      ) : stats.data ? (
        <Stats stats={stats.data} />
      ) : null}
    </div>
  );
}
