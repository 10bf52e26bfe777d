import { useQuery } from '@tanstack/react-query';
import { callProjectProxy, failOnErrorText } from '@/backend/proxies/shared';
import { listedFunctions, type ListedFunction } from '../functionRules';
import { resourceKeys } from './keys';

export interface EdgeFunctionList {
  functions: ListedFunction[];
  /** Why the list may be incomplete (e.g. no management token), shown to the user. */
  note: string | null;
}

/** The project's deployed server functions (none for kinds that have no such functions). */
export async function fetchEdgeFunctions(
  projectId: string,
  signal?: AbortSignal,
): Promise<EdgeFunctionList> {
  const answer = failOnErrorText(
    await callProjectProxy({ project_id: projectId, action: 'list-edge-functions' }, signal),
  );
  const note = typeof answer.note === 'string' && answer.note.trim() !== '' ? answer.note : null;
  return { functions: listedFunctions(answer), note };
}

export function useEdgeFunctions(projectId: string) {
  return useQuery({
    queryKey: resourceKeys.edgeFunctions(projectId),
    queryFn: ({ signal }) => fetchEdgeFunctions(projectId, signal),
    enabled: projectId !== '',
    retry: false,
  });
}
