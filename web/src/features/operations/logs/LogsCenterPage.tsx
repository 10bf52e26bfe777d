import { useState } from 'react';
import { ChevronRight, RefreshCw, ScrollText } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from '@/components/ui/collapsible';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import { ScrollArea } from '@/components/ui/scroll-area';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import { Spinner } from '@/components/ui/spinner';
import { useProjects, type Project } from '@/features/projects/hooks';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { cn } from '@/lib/utils';
import { useWorkspaceLogs } from './hooks';
import { countLogs, filterWorkspaceLogs, workspaceLevelChoices } from './logFilters';
import { LogLevelBadge } from './LogLevelBadge';
import type { LogEntry } from './types';

function Counter({ label, value, className }: { label: string; value: number; className: string }) {
  return (
    <Card>
      <CardContent className="p-4">
        <p className="text-sm text-muted-foreground">{label}</p>
        <p className={cn('text-2xl font-bold tabular-nums', className)}>{value}</p>
      </CardContent>
    </Card>
  );
}

export function LogsCenterPage() {
  usePageMeta(
    'Logs Center',
    'Access and search through detailed logs from all your database projects. Track errors, warnings, and system events.',
    'logs, error logs, system logs, debugging, troubleshooting',
  );
  const [projectFilter, setProjectFilter] = useState('all');
  const [levelFilter, setLevelFilter] = useState('all');
  const [search, setSearch] = useState('');
  const logs = useWorkspaceLogs(projectFilter);
  const projects = useProjects().data;

  const loaded = logs.data ?? [];
  const counters = countLogs(loaded);
  const levels = workspaceLevelChoices(loaded);
  const shown = filterWorkspaceLogs(loaded, levelFilter, search);
  const firstLoad = logs.isLoading;

  return (
    <div className="mx-auto flex w-full max-w-6xl flex-col gap-6 p-4 sm:p-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="flex items-center gap-2 text-2xl font-bold tracking-tight">
            <ScrollText className="size-6" aria-hidden="true" />
            Logs Center
          </h1>
          <p className="text-sm text-muted-foreground">System-wide activity and audit trails</p>
        </div>
        <Button variant="outline" disabled={firstLoad} onClick={() => void logs.refetch()}>
          <RefreshCw className={cn(firstLoad && 'animate-spin')} />
          Refresh Logs
        </Button>
      </div>

      <div className="grid grid-cols-1 gap-4 sm:grid-cols-3">
        <Counter label="Total Events" value={counters.total} className="text-primary" />
        <Counter label="Errors (Last 500)" value={counters.errors} className="text-destructive" />
        <Counter label="Warnings" value={counters.warnings} className="text-warning" />
      </div>

      <Card>
        <CardHeader>
          <CardTitle>Advanced Filters</CardTitle>
        </CardHeader>
        <CardContent className="grid grid-cols-1 gap-4 md:grid-cols-3">
          <div className="grid gap-2">
            <Label htmlFor="logs-search">Search Keywords</Label>
            <Input
              id="logs-search"
              placeholder="Search logs, metadata..."
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
          </div>
          <div className="grid gap-2">
            <Label htmlFor="logs-project">Project Filter</Label>
            <Select value={projectFilter} onValueChange={setProjectFilter}>
              <SelectTrigger id="logs-project">
                <SelectValue placeholder="Select Project" />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value="all">All Projects</SelectItem>
                {(projects ?? []).map((p) => (
                  <SelectItem key={p.id} value={p.id}>
                    {p.name}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          <div className="grid gap-2">
            <Label htmlFor="logs-level">Log Level</Label>
            <Select value={levelFilter} onValueChange={setLevelFilter}>
              <SelectTrigger id="logs-level">
                <SelectValue placeholder="Filter by level" />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value="all">All Levels</SelectItem>
                {levels.map((level) => (
                  <SelectItem key={level} value={level}>
                    {level}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
        </CardContent>
      </Card>

      <Card>
        <CardHeader className="flex flex-row items-center gap-2">
          <CardTitle>Event Stream ({shown.length})</CardTitle>
          <Badge variant="outline">REAL-TIME</Badge>
        </CardHeader>
        <CardContent>
          {firstLoad ? (
            <div className="flex flex-col items-center gap-2 py-10 text-muted-foreground">
              <Spinner label="Fetching event stream" />
              <p>Fetching event stream...</p>
            </div>
          ) : shown.length === 0 ? (
            <div className="py-10 text-center">
              <p className="font-medium">No logs found</p>
              <p className="text-sm text-muted-foreground">
                No events matching your current filters were recorded in the last 500 entries.
              </p>
            </div>
          ) : (
            <ScrollArea className="h-[600px]">
              <ul className="divide-y pr-3" aria-label="Event stream">
                {shown.map((entry) => (
                  <LogRow
                    key={entry.id}
                    entry={entry}
                    projectName={
                      projectFilter === 'all' ? projectNameOf(entry, projects) : undefined
                    }
                  />
                ))}
              </ul>
            </ScrollArea>
          )}
        </CardContent>
      </Card>

      <div className="flex justify-between text-xs text-muted-foreground">
        <span>Showing latest 500 events</span>
        <span>Project Isolation Active</span>
      </div>
    </div>
  );
}

function projectNameOf(entry: LogEntry, projects: readonly Project[] | undefined): string {
  return projects?.find((p) => p.id === entry.project_id)?.name ?? 'Unknown Project';
}

function metadataValue(value: unknown): string {
  return typeof value === 'object' && value !== null ? JSON.stringify(value) : String(value);
}

function LogRow({ entry, projectName }: { entry: LogEntry; projectName?: string }) {
  const metadata = entry.metadata ?? {};
  const keys = Object.keys(metadata);
  const created = entry.created_at ? new Date(entry.created_at) : null;
  const validTime = created && !Number.isNaN(created.getTime()) ? created : null;
  return (
    <li className="flex items-start gap-4 py-3" data-testid="log-row">
      <div className="min-w-0 flex-1 space-y-1">
        <div className="flex flex-wrap items-center gap-2">
          <LogLevelBadge level={entry.level} />
          {entry.source && <Badge variant="outline">{entry.source}</Badge>}
          {projectName !== undefined && (
            <span className="text-xs text-muted-foreground">{projectName}</span>
          )}
        </div>
        <p className="text-sm break-words">{entry.message}</p>
        {keys.length > 0 && (
          <Collapsible>
            <CollapsibleTrigger className="group flex items-center gap-1 text-xs text-muted-foreground hover:text-foreground">
              <ChevronRight className="size-3 transition-transform group-data-[state=open]:rotate-90" />
              View Metadata
            </CollapsibleTrigger>
            <CollapsibleContent>
              <dl className="mt-1 grid gap-0.5 rounded bg-muted p-2 font-mono text-xs">
                {keys.map((key) => (
                  <div key={key} className="flex gap-2">
                    <dt className="text-muted-foreground">{key}:</dt>
                    <dd className="break-all">{metadataValue(metadata[key])}</dd>
                  </div>
                ))}
              </dl>
            </CollapsibleContent>
          </Collapsible>
        )}
      </div>
      {validTime && (
        <div className="shrink-0 text-right text-xs text-muted-foreground">
          <div>
            {validTime.toLocaleTimeString(undefined, {
              hour: '2-digit',
              minute: '2-digit',
              second: '2-digit',
            })}
          </div>
          <div>{validTime.toLocaleDateString()}</div>
        </div>
      )}
    </li>
  );
}
