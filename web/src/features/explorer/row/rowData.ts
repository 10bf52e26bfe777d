import { useMutation, useQuery } from '@tanstack/react-query';
import { callService } from '@/backend/callService';
import { explorerKeys } from '../data/keys';
import { failOnError } from '../data/rows';

type Answer = Record<string, unknown>;

function proxy<T>(projectId: string, action: string, fields: Answer, signal?: AbortSignal) {
  return callService<T>(
    'project-proxy',
    { project_id: projectId, action, ...fields },
    { signal },
  ).then(failOnError);
}

export function useBuckets(projectId: string, enabled: boolean) {
  return useQuery({
    queryKey: explorerKeys.buckets(projectId),
    queryFn: async ({ signal }) =>
      (await proxy<{ buckets?: { name: string }[] }>(projectId, 'list-buckets', {}, signal))
        ?.buckets ?? [],
    enabled: Boolean(projectId) && enabled,
  });
}

/** Distinct extensions of the files at the root of a bucket. */
export function useBucketFileTypes(projectId: string, bucket: string) {
  return useQuery({
    queryKey: explorerKeys.bucketFileTypes(projectId, bucket),
    queryFn: async ({ signal }) => {
      const answer = await proxy<{ files?: { name?: string }[] }>(
        projectId,
        'list-bucket-files',
        { table: bucket, limit: 100 },
        signal,
      );
      const types = new Set<string>();
      for (const file of answer?.files ?? []) {
        const name = file.name ?? '';
        const dot = name.lastIndexOf('.');
        if (dot > 0) types.add(name.slice(dot).toLowerCase());
      }
      return [...types];
    },
    enabled: Boolean(projectId && bucket),
  });
}

export async function signedUrl(projectId: string, bucket: string, path: string): Promise<string> {
  const answer = await proxy<{ signedUrl?: string }>(projectId, 'get-signed-url', {
    table: bucket,
    search: path,
  });
  if (!answer?.signedUrl) throw new Error('No signed address in the answer');
  return answer.signedUrl;
}

export interface StoredFile {
  bucket: string;
  path: string;
}

export interface FileText {
  text: string;
  /** The file goes on past what the backend read (1 MiB). */
  truncated: boolean;
}

/** A stored text file's beginning, read by the backend (the page may not reach the storage host). */
export function useFileText(projectId: string, file: StoredFile) {
  return useQuery({
    queryKey: explorerKeys.fileText(projectId, file.bucket, file.path),
    queryFn: async ({ signal }): Promise<FileText> => {
      const answer = await proxy<Partial<FileText>>(
        projectId,
        'get-file-text',
        { table: file.bucket, search: file.path },
        signal,
      );
      if (typeof answer?.text !== 'string') throw new Error('No text in the answer');
      return { text: answer.text, truncated: answer.truncated === true };
    },
    retry: false,
  });
}

function base64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error ?? new Error('Could not read the file'));
    reader.readAsDataURL(file);
  });
}

export function useUploadFile(projectId: string) {
  return useMutation({
    mutationFn: async ({ bucket, path, file }: { bucket: string; path: string; file: File }) => {
      const answer = await proxy<{ path?: string }>(projectId, 'upload-file', {
        payload: {
          bucket,
          path,
          base64: await base64(file),
          contentType: file.type || 'application/octet-stream',
        },
      });
      if (!answer?.path) throw new Error('Failed to upload file');
      return answer.path;
    },
  });
}
