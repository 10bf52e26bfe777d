import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { ArrowLeft } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Card } from '@/components/ui/card';
import { Connecting, RefreshButton } from '../table-list/parts';
import { AccessBadge, DashedNote } from './AccessBadge';
import { BucketEntriesTable } from './BucketEntriesTable';
import { useBucketFiles } from './data/bucketFiles';
import { storageKeys } from './data/keys';
import { fetchSignedFile } from './data/signedFile';
import { StorageBreadcrumb } from './StorageBreadcrumb';
import { StoragePreview, type PreviewFile } from './StoragePreview';
import { foldersFirst, joinPath, parentPath, type Bucket } from './storageRules';

/** One folder of a bucket: navigation, its entries and the preview of a file. */
export function BucketBrowser({
  projectId,
  bucket,
  folder,
  onFolder,
  onLeave,
}: {
  projectId: string;
  bucket: Bucket;
  folder: string;
  onFolder: (path: string) => void;
  onLeave: () => void;
}) {
  const queryClient = useQueryClient();
  const files = useBucketFiles(projectId, bucket.name, folder);
  const [opening, setOpening] = useState<string | null>(null);
  const [preview, setPreview] = useState<PreviewFile | null>(null);
  const entries = foldersFirst(files.data ?? []);

  function back() {
    const up = parentPath(folder);
    if (up === null) onLeave();
    else onFolder(up);
  }

  async function viewFile(name: string) {
    const path = joinPath(folder, name);
    setOpening(name);
    try {
      const signed = await fetchSignedFile(projectId, bucket.name, path);
      setPreview({ bucket: bucket.name, path, name, ...signed });
    } catch (error) {
      console.error('Failed to get preview URL:', error);
    } finally {
      setOpening(null);
    }
  }

  return (
    <div className="grid gap-4">
      <div className="flex items-start gap-3">
        <Button variant="outline" size="icon" aria-label="Back" title="Back" onClick={back}>
          <ArrowLeft />
        </Button>
        <div className="grid min-w-0 gap-1">
          <StorageBreadcrumb
            bucket={bucket.name}
            folder={folder}
            onBuckets={onLeave}
            onFolder={onFolder}
          />
          <div className="flex items-center gap-2">
            <h1 className="truncate text-2xl font-semibold">{bucket.name}</h1>
            <AccessBadge isPublic={bucket.public} />
          </div>
        </div>
        <div className="ml-auto">
          <RefreshButton
            spinning={files.isFetching}
            onClick={() =>
              void queryClient.invalidateQueries({
                queryKey: storageKeys.files(projectId, bucket.name, folder),
              })
            }
          />
        </div>
      </div>
      {files.isLoading ? (
        <Connecting />
      ) : entries.length === 0 ? (
        <DashedNote text="This folder is empty" />
      ) : (
        <Card className="gap-0 overflow-hidden py-0">
          <BucketEntriesTable
            entries={entries}
            opening={opening}
            onOpenFolder={(name) => onFolder(joinPath(folder, name))}
            onViewFile={(name) => void viewFile(name)}
          />
        </Card>
      )}
      <StoragePreview projectId={projectId} file={preview} onClose={() => setPreview(null)} />
    </div>
  );
}
