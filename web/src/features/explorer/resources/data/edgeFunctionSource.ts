import { useMutation } from '@tanstack/react-query';
import { callProjectProxy, failOnErrorText } from '@/backend/proxies/shared';

/** The deployed source of one server function. */
export async function fetchEdgeFunctionSource(projectId: string, slug: string): Promise<string> {
  const answer = failOnErrorText(
    await callProjectProxy<{ code?: unknown }>({
      project_id: projectId,
      action: 'get-edge-function-source',
      table: slug,
    }),
  );
  if (typeof answer.code !== 'string') throw new Error('Failed to load function source');
  return answer.code;
}

export function useEdgeFunctionSource(projectId: string) {
  return useMutation({ mutationFn: (slug: string) => fetchEdgeFunctionSource(projectId, slug) });
}
