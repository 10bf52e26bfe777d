import { useMutation } from '@tanstack/react-query';
import { callProjectProxy, type Json } from './shared';

/**
 * Runs SQL text on a PostgreSQL-kind project. The answer is returned whole: a statement error
 * comes back as data (`success` false with `error`) for the console to show.
 */
export function useQueryExec(projectId: string | undefined) {
  return useMutation({
    mutationFn: (sql: string) =>
      callProjectProxy<Json>({
        project_id: projectId as string,
        action: 'query-exec',
        payload: { sql },
      }),
  });
}
