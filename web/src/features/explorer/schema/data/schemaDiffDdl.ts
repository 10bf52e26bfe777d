import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { callProjectProxy, failOnErrorText, isObject } from '@/backend/proxies';
import { schemaKeys, type DdlTarget } from './keys';

export interface DdlStatement {
  sql: string;
  kind: string;
}

export interface DiffDdl {
  dialect: string;
  statements: DdlStatement[];
  notes: string[];
  hash: string;
}

function diffDdlOf(answer: unknown): DiffDdl {
  const a = isObject(answer) ? answer : {};
  const statements = Array.isArray(a.statements)
    ? a.statements
        .filter(isObject)
        .map((s) => ({ sql: String(s.sql ?? ''), kind: String(s.kind ?? '') }))
    : [];
  const notes = Array.isArray(a.notes) ? a.notes.map(String) : [];
  return {
    dialect: typeof a.dialect === 'string' ? a.dialect : '',
    statements,
    notes,
    hash: typeof a.hash === 'string' ? a.hash : '',
  };
}

export async function fetchDiffDdl(
  projectId: string,
  compareProjectId: string,
  target: DdlTarget,
  signal?: AbortSignal,
): Promise<DiffDdl> {
  const answer = await callProjectProxy(
    {
      project_id: projectId,
      action: 'schema-diff-ddl',
      payload: { compare_project_id: compareProjectId, target },
    },
    signal,
  );
  return diffDdlOf(failOnErrorText(answer));
}

/** The statements that bring the target side up to the other one. */
export function useDiffDdl(projectId: string, compareProjectId: string | null, target: DdlTarget) {
  return useQuery({
    queryKey: schemaKeys.diffDdl(projectId, compareProjectId ?? undefined, target),
    queryFn: ({ signal }) => fetchDiffDdl(projectId, compareProjectId as string, target, signal),
    enabled: Boolean(projectId && compareProjectId),
    refetchOnWindowFocus: false,
    retry: false,
  });
}

export interface ApplyRequest {
  compareProjectId: string;
  target: DdlTarget;
  hash: string;
}

export async function applyDiffDdl(projectId: string, request: ApplyRequest): Promise<unknown> {
  const answer = await callProjectProxy({
    project_id: projectId,
    action: 'schema-diff-apply',
    payload: {
      compare_project_id: request.compareProjectId,
      target: request.target,
      hash: request.hash,
    },
  });
  return failOnErrorText(answer);
}

/**
 * Applies the reviewed statements. Success or a stale script (409) both re-run the
 * comparison: both graphs and the scripts are read again.
 */
export function useApplyDiffDdl(projectId: string) {
  const queryClient = useQueryClient();
  const compareAgain = (compareProjectId: string) =>
    Promise.all([
      queryClient.invalidateQueries({ queryKey: schemaKeys.graph(projectId) }),
      queryClient.invalidateQueries({ queryKey: schemaKeys.compareGraph(compareProjectId) }),
      queryClient.invalidateQueries({ queryKey: schemaKeys.graph(compareProjectId) }),
      queryClient.invalidateQueries({
        queryKey: schemaKeys.diffDdlAll(projectId, compareProjectId),
      }),
    ]);
  return useMutation({
    mutationFn: (request: ApplyRequest) => applyDiffDdl(projectId, request),
    onSettled: (_data, _error, request) => compareAgain(request.compareProjectId),
  });
}
