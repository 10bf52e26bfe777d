import { useQueryClient, type QueryKey } from '@tanstack/react-query';
import { workspaceKeys } from '@/features/project-workspace/keys';

/**
 * After a structural change: re-reads the given lists and the project sidebar's table list,
 * which otherwise keeps showing the old names for a minute.
 */
export function useListChanged(projectId: string, kind: string) {
  const queryClient = useQueryClient();
  return (keys: readonly QueryKey[]) =>
    Promise.all(
      [...keys, workspaceKeys.tablesList(projectId, kind)].map((queryKey) =>
        queryClient.invalidateQueries({ queryKey }),
      ),
    );
}
