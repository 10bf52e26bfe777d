import { useMutation, useQueryClient } from '@tanstack/react-query';
import { callUser360 } from './call';
import { invalidateLinks } from './invalidateLinks';
import type { ResourceDraft } from './types';

export function saveResource(projectId: string, draft: ResourceDraft) {
  return callUser360(projectId, 'user360-save-resource', { ...draft });
}

export function useUser360SaveResource(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (draft: ResourceDraft) => saveResource(projectId, draft),
    onSuccess: () => invalidateLinks(queryClient, projectId),
  });
}
