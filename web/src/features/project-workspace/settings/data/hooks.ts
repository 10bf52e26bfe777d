import { useMutation, useQueryClient } from '@tanstack/react-query';
import { invalidateProject } from '@/backend/projectQueries';
import { forgetProjectTables } from '@/backend/proxies';
import { sendProjectRemovedNotice, updateProjectCredentials } from './credentials';

/**
 * Stores new connection details. Afterwards everything read about the project may differ
 * (status, counts, tables), so every query of the project is read again.
 */
export function useUpdateCredentials(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (credentials: Record<string, unknown>) =>
      updateProjectCredentials(projectId, credentials),
    onSuccess: async () => {
      forgetProjectTables(projectId);
      await invalidateProject(queryClient, projectId);
    },
  });
}

/** Sent without waiting; the page moves on at once, so failures are only logged. */
export function useProjectRemovedNotice() {
  return useMutation({
    mutationFn: sendProjectRemovedNotice,
    onError: (error: unknown) =>
      console.error('Failed to send project deletion notification:', error),
  });
}
