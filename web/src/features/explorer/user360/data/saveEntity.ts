import { useMutation, useQueryClient } from '@tanstack/react-query';
import { callUser360 } from './call';
import { user360Keys } from './keys';
import type { EntityDraft } from './types';

export function saveEntity(projectId: string, draft: EntityDraft) {
  return callUser360(projectId, 'user360-save-entity', { ...draft });
}

export function useUser360SaveEntity(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (draft: EntityDraft) => saveEntity(projectId, draft),
    // Another user table or mode changes every listed user and every profile as well.
    onSuccess: () =>
      Promise.all([
        queryClient.invalidateQueries({ queryKey: user360Keys.entity(projectId) }),
        queryClient.invalidateQueries({ queryKey: user360Keys.allUsers(projectId) }),
        queryClient.invalidateQueries({ queryKey: user360Keys.allProfiles(projectId) }),
      ]),
  });
}
