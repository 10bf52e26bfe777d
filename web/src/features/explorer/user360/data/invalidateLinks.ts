import type { QueryClient } from '@tanstack/react-query';
import { user360Keys } from './keys';

/** After a link changes: the link list, and the profiles whose tabs it decides. */
export function invalidateLinks(queryClient: QueryClient, projectId: string) {
  return Promise.all([
    queryClient.invalidateQueries({ queryKey: user360Keys.links(projectId) }),
    queryClient.invalidateQueries({ queryKey: user360Keys.allProfiles(projectId) }),
  ]);
}
