import { useMutation, useQueryClient } from '@tanstack/react-query';
import { callProjectProxy, failOnErrorText } from '@/backend/proxies';
import { syncKeys } from './keys';

export interface SyncJobTables {
  sourceTable: string;
  targetTable: string;
}

/** Registers (and runs once) a manual sync job between two tables of this project. */
export async function createSyncJob(projectId: string, tables: SyncJobTables): Promise<unknown> {
  const answer = await callProjectProxy({
    project_id: projectId,
    action: 'sync-jobs-upsert',
    payload: {
      source_project_id: projectId,
      target_project_id: projectId,
      source_table: tables.sourceTable,
      target_table: tables.targetTable,
      mode: 'manual',
    },
  });
  return failOnErrorText(answer);
}

/** Creates a job, then refetches the project's job list. */
export function useCreateSyncJob(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (tables: SyncJobTables) => createSyncJob(projectId, tables),
    onSuccess: () => queryClient.invalidateQueries({ queryKey: syncKeys.jobs(projectId) }),
  });
}
