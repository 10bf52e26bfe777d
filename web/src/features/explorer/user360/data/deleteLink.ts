import { useMutation, useQueryClient } from '@tanstack/react-query';
import { callUser360 } from './call';
import { invalidateLinks } from './invalidateLinks';
import type { LinkType } from './types';

export function deleteLink(projectId: string, id: string, type: LinkType) {
  return callUser360(projectId, 'user360-delete-relationship', { id, type });
}

export function useUser360DeleteLink(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: ({ id, type }: { id: string; type: LinkType }) => deleteLink(projectId, id, type),
    onSuccess: () => invalidateLinks(queryClient, projectId),
  });
}
