import { useQueryClient } from '@tanstack/react-query';
import { Folder } from 'lucide-react';
import { Card } from '@/components/ui/card';
import { shortDate } from '@/lib/short-date';
import { Connecting, RefreshButton } from '../table-list/parts';
import { AccessBadge, DashedNote } from './AccessBadge';
import { storageKeys } from './data/keys';
import { useProjectBuckets } from './data/buckets';
import type { Bucket } from './storageRules';

/** The project's buckets as cards; choosing one opens it at its root. */
export function BucketList({
  projectId,
  enabled,
  waiting,
  onOpen,
}: {
  projectId: string;
  enabled: boolean;
  /** Whether it is not yet known if the project has storage. */
  waiting: boolean;
  onOpen: (bucket: Bucket) => void;
}) {
  const queryClient = useQueryClient();
  const buckets = useProjectBuckets(projectId, enabled);
  const list = buckets.data ?? [];
  return (
    <div className="grid gap-4">
      <div className="flex items-center gap-3">
        <div>
          <h1 className="text-2xl font-semibold">Storage</h1>
          <p className="text-sm text-muted-foreground" data-testid="bucket-count">
            {`${list.length} buckets`}
          </p>
        </div>
        <div className="ml-auto">
          <RefreshButton
            spinning={buckets.isFetching}
            onClick={() =>
              void queryClient.invalidateQueries({ queryKey: storageKeys.buckets(projectId) })
            }
          />
        </div>
      </div>
      {waiting || buckets.isLoading ? (
        <Connecting />
      ) : list.length === 0 ? (
        <DashedNote text="No storage buckets found" />
      ) : (
        <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
          {list.map((bucket) => (
            <Card key={bucket.id} className="p-0">
              <button
                type="button"
                className="grid w-full gap-2 rounded-xl p-4 text-left hover:bg-muted/50"
                onClick={() => onOpen(bucket)}
              >
                <span className="flex items-center gap-2">
                  <Folder className="size-5 text-primary" aria-hidden />
                  <span className="truncate font-medium">{bucket.name}</span>
                  <span className="ml-auto">
                    <AccessBadge isPublic={bucket.public} />
                  </span>
                </span>
                <span className="text-xs text-muted-foreground">
                  {`Created ${shortDate(bucket.created_at) ?? '—'}`}
                </span>
              </button>
            </Card>
          ))}
        </div>
      )}
    </div>
  );
}
