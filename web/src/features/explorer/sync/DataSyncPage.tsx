import { useState } from 'react';
import { useParams } from 'react-router-dom';
import { Button } from '@/components/ui/button';
import { Card, CardContent } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import { useCreateSyncJob } from './data/createSyncJob';
import { useSyncJobs } from './data/syncJobs';

const DEFAULT_TABLE = 'profiles';

/** Registers a manual table-to-table sync job and lists the project's jobs. */
export function DataSyncPage() {
  const { id = '' } = useParams();
  const [sourceTable, setSourceTable] = useState(DEFAULT_TABLE);
  const [targetTable, setTargetTable] = useState(DEFAULT_TABLE);
  const jobs = useSyncJobs(id);
  const create = useCreateSyncJob(id);

  function submit() {
    // A failing create shows nothing; the list stays as it was.
    create.mutate({ sourceTable, targetTable }, { onError: () => undefined });
  }

  return (
    <div className="grid gap-4 p-6">
      <h1 className="text-2xl font-semibold">Data Sync</h1>
      <Card>
        <CardContent className="grid gap-3 pt-6 sm:grid-cols-2">
          <div className="grid gap-1.5">
            <Label htmlFor="sync-source-table">Source table</Label>
            <Input
              id="sync-source-table"
              value={sourceTable}
              onChange={(e) => setSourceTable(e.target.value)}
            />
          </div>
          <div className="grid gap-1.5">
            <Label htmlFor="sync-target-table">Target table</Label>
            <Input
              id="sync-target-table"
              value={targetTable}
              onChange={(e) => setTargetTable(e.target.value)}
            />
          </div>
          <Button className="w-fit" disabled={create.isPending} onClick={submit}>
            Create sync job
          </Button>
        </CardContent>
      </Card>
      <pre className="overflow-auto rounded-md bg-muted p-4 text-xs" data-testid="sync-jobs">
        {JSON.stringify(jobs.data ?? [], null, 2)}
      </pre>
    </div>
  );
}
