import { useState } from 'react';
import { useParams } from 'react-router-dom';
import { RefreshCw } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import { useProject } from '@/features/projects/hooks';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { localDateTime } from '../localTime';
import { useProjectLogs } from './hooks';
import { filterProjectLogs, projectLevelChoices, projectSourceChoices } from './logFilters';

export function ProjectLogsPage() {
  const { id } = useParams();
  const project = useProject(id);
  usePageMeta('Logs', 'View project logs and debug information.', null, null, project.data?.name);
  const logs = useProjectLogs(id);
  const [search, setSearch] = useState('');
  const [level, setLevel] = useState('all');
  const [source, setSource] = useState('all');
  const [showMetadata, setShowMetadata] = useState(false);

  const loaded = logs.data ?? [];
  const shown = filterProjectLogs(loaded, { level, source, search });

  return (
    <div className="mx-auto flex w-full max-w-6xl flex-col gap-6 p-4 sm:p-6">
      <h1 className="text-2xl font-bold tracking-tight">Project Logs</h1>

      <Card>
        <CardHeader>
          <CardTitle>Filters</CardTitle>
        </CardHeader>
        <CardContent className="flex flex-wrap items-center gap-3">
          <Input
            className="min-w-56 flex-1"
            aria-label="Search logs"
            placeholder="Search message or metadata..."
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          <Select value={level} onValueChange={setLevel}>
            <SelectTrigger className="w-40" aria-label="Level">
              <SelectValue placeholder="Level" />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value="all">All levels</SelectItem>
              {projectLevelChoices(loaded).map((choice) => (
                <SelectItem key={choice} value={choice}>
                  {choice}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
          <Select value={source} onValueChange={setSource}>
            <SelectTrigger className="w-40" aria-label="Source">
              <SelectValue placeholder="Source" />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value="all">All sources</SelectItem>
              {projectSourceChoices(loaded).map((choice) => (
                <SelectItem key={choice} value={choice}>
                  {choice}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
          <Button variant="outline" onClick={() => void logs.refetch()}>
            <RefreshCw className={logs.isFetching ? 'animate-spin' : undefined} />
            Refresh
          </Button>
          <Button variant="outline" onClick={() => setShowMetadata((s) => !s)}>
            {showMetadata ? 'Hide metadata' : 'Show metadata'}
          </Button>
        </CardContent>
      </Card>

      <Card>
        <CardHeader className="flex flex-row items-center justify-between">
          <CardTitle>Log Stream</CardTitle>
          <span className="text-sm text-muted-foreground">{shown.length} item(s)</span>
        </CardHeader>
        <CardContent>
          {logs.isLoading ? (
            <p className="py-8 text-center text-muted-foreground">Loading logs...</p>
          ) : shown.length === 0 ? (
            <p className="py-8 text-center text-muted-foreground">
              No logs match the current filters.
            </p>
          ) : (
            <ul className="flex flex-col gap-2" aria-label="Log stream">
              {shown.map((entry, position) => (
                <li key={entry.id ?? position} className="rounded-md border p-3 text-sm">
                  <div className="flex flex-wrap items-center gap-2">
                    <Badge
                      variant={
                        (entry.level ?? '').toLowerCase() === 'error' ? 'destructive' : 'secondary'
                      }
                    >
                      {entry.level || 'info'}
                    </Badge>
                    <Badge variant="outline">{entry.source || 'app'}</Badge>
                    <span className="text-xs text-muted-foreground">
                      {localDateTime(entry.created_at) ?? 'unknown time'}
                    </span>
                  </div>
                  <p className="mt-1 whitespace-pre-wrap break-words">
                    {entry.message || 'No message'}
                  </p>
                  {showMetadata && entry.metadata && (
                    <pre className="mt-2 max-h-48 overflow-auto rounded bg-muted p-2 text-xs">
                      {JSON.stringify(entry.metadata, null, 2)}
                    </pre>
                  )}
                </li>
              ))}
            </ul>
          )}
        </CardContent>
      </Card>
    </div>
  );
}
