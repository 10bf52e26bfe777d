import { useMutation, useQueryClient } from '@tanstack/react-query';
import { callUser360 } from './call';
import { invalidateLinks } from './invalidateLinks';
import type { RelationshipDraft } from './types';

export function saveRelationship(projectId: string, draft: RelationshipDraft) {
  return callUser360(projectId, 'user360-save-relationship', { ...draft });
}

export function useUser360SaveRelationship(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (draft: RelationshipDraft) => saveRelationship(projectId, draft),
    onSuccess: () => invalidateLinks(queryClient, projectId),
  });
}

/**
 * Saves several relationships one after another (the backend checks each against those saved
 * before it); the list is read again afterwards, also when one of them fails.
 */
export function useUser360SaveRelationships(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (drafts: RelationshipDraft[]) => {
      for (const draft of drafts) await saveRelationship(projectId, draft);
    },
    onSettled: () => invalidateLinks(queryClient, projectId),
  });
}
