import { useState } from 'react';
import { useParams } from 'react-router-dom';
import { useProject } from '@/features/projects/hooks';
import { useProjectConnection } from '@/features/project-workspace/data';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { BucketBrowser } from './BucketBrowser';
import { BucketList } from './BucketList';
import type { Bucket } from './storageRules';

/** Where the browser is: a bucket and a folder path inside it (empty at the root). */
interface Place {
  bucket: Bucket;
  folder: string;
}

/** The project's storage: its buckets, then a folder-by-folder browser inside one. */
export function StoragePage() {
  const { id = '' } = useParams();
  const { data: project } = useProject(id);
  usePageMeta('Storage', 'Manage project file storage and buckets.', null, null, project?.name);
  // Only a project with a stored Supabase URL has storage to list.
  const connection = useProjectConnection(id);
  const [place, setPlace] = useState<Place | null>(null);

  return (
    <div className="grid gap-4 p-6">
      {place === null ? (
        <BucketList
          projectId={id}
          enabled={Boolean(connection.data?.supabase_url)}
          waiting={connection.isLoading}
          onOpen={(bucket) => setPlace({ bucket, folder: '' })}
        />
      ) : (
        <BucketBrowser
          projectId={id}
          bucket={place.bucket}
          folder={place.folder}
          onFolder={(folder) => setPlace({ bucket: place.bucket, folder })}
          onLeave={() => setPlace(null)}
        />
      )}
    </div>
  );
}
