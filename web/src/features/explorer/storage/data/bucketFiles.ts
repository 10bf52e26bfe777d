import { useQuery } from '@tanstack/react-query';
import { callProjectProxy, failOnErrorText } from '@/backend/proxies';
import { entriesOf, type StorageEntry } from '../storageRules';
import { storageKeys } from './keys';

/** How many entries one folder listing asks for. */
export const FOLDER_LISTING_LIMIT = 200;

export async function fetchBucketFiles(
  projectId: string,
  bucket: string,
  folder: string,
  signal?: AbortSignal,
): Promise<StorageEntry[]> {
  // An empty folder (the root) leaves `search_column` out of the request.
  const answer = await callProjectProxy(
    {
      project_id: projectId,
      action: 'list-bucket-files',
      table: bucket,
      search_column: folder,
      limit: FOLDER_LISTING_LIMIT,
    },
    signal,
  );
  return entriesOf(failOnErrorText(answer));
}

/** The entries directly inside one folder of a bucket. */
export function useBucketFiles(projectId: string, bucket: string, folder: string) {
  return useQuery({
    queryKey: storageKeys.files(projectId, bucket, folder),
    queryFn: ({ signal }) => fetchBucketFiles(projectId, bucket, folder, signal),
    enabled: Boolean(projectId && bucket),
  });
}
