import { useMutation, useQueryClient } from '@tanstack/react-query';
import { callService } from '@/backend/callService';
import { answerFailure } from '../answerText';
import { resourceKeys } from './keys';

export interface CreateEdgeFunctionRequest {
  slug: string;
  code: string;
}

export interface CreateEdgeFunctionAnswer {
  function?: { slug?: string; name?: string; version?: number; status?: string };
}

/** Deploys a new server function; a platform failure comes back in the answer and fails the call. */
export async function createEdgeFunction(
  projectId: string,
  { slug, code }: CreateEdgeFunctionRequest,
): Promise<CreateEdgeFunctionAnswer> {
  const answer = await callService<CreateEdgeFunctionAnswer>('project-create-edge-function', {
    project_id: projectId,
    slug: slug.trim(),
    code,
    verify_jwt: true,
  });
  const failure = answerFailure(answer, true);
  if (failure !== null) throw new Error(failure);
  return answer;
}

export function useCreateEdgeFunction(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (request: CreateEdgeFunctionRequest) => createEdgeFunction(projectId, request),
    onSuccess: () =>
      queryClient.invalidateQueries({ queryKey: resourceKeys.edgeFunctions(projectId) }),
  });
}
