import { useMutation, useQueryClient } from '@tanstack/react-query';
import { callProjectProxy, failOnErrorText } from '@/backend/proxies/shared';
import { resourceKeys } from './keys';

export interface UpdateEdgeFunctionRequest {
  slug: string;
  code: string;
  /** The function's current setting: an edit must not lock out a public function's callers. */
  verifyJwt: boolean;
}

/** Redeploys an existing server function; a refusal (status or `error` text) fails the call. */
export async function updateEdgeFunction(
  projectId: string,
  { slug, code, verifyJwt }: UpdateEdgeFunctionRequest,
): Promise<void> {
  failOnErrorText(
    await callProjectProxy({
      project_id: projectId,
      action: 'update-edge-function',
      payload: { slug: slug.trim(), code, verify_jwt: verifyJwt },
    }),
  );
}

export function useUpdateEdgeFunction(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (request: UpdateEdgeFunctionRequest) => updateEdgeFunction(projectId, request),
    onSuccess: () =>
      queryClient.invalidateQueries({ queryKey: resourceKeys.edgeFunctions(projectId) }),
  });
}
