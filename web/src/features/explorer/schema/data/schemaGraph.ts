import { useQuery } from '@tanstack/react-query';
import { callProjectProxy, failOnErrorText } from '@/backend/proxies';
import { schemaGraphOf, type SchemaGraph } from '../graphTypes';
import { schemaKeys } from './keys';

export async function fetchSchemaGraph(
  projectId: string,
  signal?: AbortSignal,
): Promise<SchemaGraph> {
  const answer = await callProjectProxy({ project_id: projectId, action: 'schema-graph' }, signal);
  return schemaGraphOf(failOnErrorText(answer));
}

/** This project's tables and relationships, read once per visit. */
export function useSchemaGraph(projectId: string) {
  return useQuery({
    queryKey: schemaKeys.graph(projectId),
    queryFn: ({ signal }) => fetchSchemaGraph(projectId, signal),
    enabled: Boolean(projectId),
    refetchOnWindowFocus: false,
  });
}

/** Another project's graph, for the schema diff. */
export function useCompareGraph(otherProjectId: string | null) {
  return useQuery({
    queryKey: schemaKeys.compareGraph(otherProjectId ?? undefined),
    queryFn: ({ signal }) => fetchSchemaGraph(otherProjectId as string, signal),
    enabled: Boolean(otherProjectId),
    refetchOnWindowFocus: false,
  });
}
