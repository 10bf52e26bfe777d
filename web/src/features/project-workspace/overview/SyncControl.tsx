import { useState } from 'react';
import { useQueryClient, type QueryKey } from '@tanstack/react-query';
import { RefreshCw } from 'lucide-react';
import { requestSchemaSync } from '@/backend/proxies';
import { Button } from '@/components/ui/button';
import { formatRelativeTime } from '@/lib/relative-time';
import { cn } from '@/lib/utils';
import { useLastSynced } from './data';
import { OVERVIEW_STALE_HOURS, isOlderThanHours } from './rules';

/** Last sync time with a "Refresh" that syncs and then invalidates the dashboard's keys. */
export function SyncControl({ projectId, keys }: { projectId: string; keys: QueryKey[] }) {
  const queryClient = useQueryClient();
  const lastSynced = useLastSynced(projectId);
  const [syncing, setSyncing] = useState(false);
  const syncedAt = lastSynced.data ?? null;
  const old = isOlderThanHours(syncedAt, OVERVIEW_STALE_HOURS);

  const sync = async () => {
    setSyncing(true);
    try {
      await requestSchemaSync(projectId);
      await lastSynced.refetch();
      for (const queryKey of keys) await queryClient.invalidateQueries({ queryKey });
    } catch (error) {
      console.error('Failed to sync schema:', error);
    } finally {
      setSyncing(false);
    }
  };

  return (
    <div className="flex flex-wrap items-center justify-end gap-2">
      {old && (
        <span className="rounded-full border border-amber-500/40 bg-amber-500/10 px-2 py-0.5 text-xs font-medium text-amber-600">
          Cached
        </span>
      )}
      <span className={cn('text-xs text-muted-foreground', old && 'text-amber-600')}>
        {syncedAt ? `Last synced: ${formatRelativeTime(syncedAt)}` : 'Never synced'}
      </span>
      <Button size="sm" variant="outline" onClick={() => void sync()} disabled={syncing}>
        <RefreshCw className={cn(syncing && 'animate-spin')} />
        {syncing ? 'Syncing...' : 'Refresh'}
      </Button>
    </div>
  );
}
