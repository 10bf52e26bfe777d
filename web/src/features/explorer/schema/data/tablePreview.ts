import { useQuery } from '@tanstack/react-query';
import { callProjectProxy, failOnErrorText, isObject } from '@/backend/proxies';
import { schemaKeys } from './keys';

const PREVIEW_ROWS = 20;

export async function fetchTablePreview(
  projectId: string,
  table: string,
  signal?: AbortSignal,
): Promise<unknown[]> {
  const answer = await callProjectProxy(
    { project_id: projectId, action: 'table-data', table, limit: PREVIEW_ROWS, offset: 0 },
    signal,
  );
  const data = isObject(failOnErrorText(answer)) ? answer.data : null;
  return Array.isArray(data) ? data : [];
}

/** The first rows of the selected table. */
export function useTablePreview(projectId: string, table: string | null) {
  return useQuery({
    queryKey: schemaKeys.preview(projectId, table ?? ''),
    queryFn: ({ signal }) => fetchTablePreview(projectId, table as string, signal),
    enabled: Boolean(projectId && table),
    retry: false,
  });
}
