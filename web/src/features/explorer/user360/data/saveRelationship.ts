import { useMutation, useQueryClient } from '@tanstack/react-query';
import { callUser360 } from './call';
import { user360Keys } from './keys';
import type { RelationshipDraft } from './types';

export function saveRelationship(projectId: string, draft: RelationshipDraft) {
  return callUser360(projectId, 'user360-save-relationship', { ...draft });
}

export function useUser360SaveRelationship(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (draft: RelationshipDraft) => saveRelationship(projectId, draft),
    onSuccess: () => queryClient.invalidateQueries({ queryKey: user360Keys.links(projectId) }),
  });
}
