import { useQuery } from '@tanstack/react-query';
import { callProjectProxy, failOnErrorText } from '@/backend/proxies';
import { projectUsersOf, type ProjectUser } from '../userRules';
import { usersKeys } from './keys';

export async function fetchProjectAuthUsers(
  projectId: string,
  signal?: AbortSignal,
): Promise<ProjectUser[]> {
  const answer = await callProjectProxy({ project_id: projectId, action: 'list-users' }, signal);
  return projectUsersOf(failOnErrorText(answer));
}

/** The users of the project's own auth service (not Firebase). */
export function useProjectAuthUsers(projectId: string, enabled: boolean) {
  return useQuery({
    queryKey: usersKeys.projectUsers(projectId),
    queryFn: ({ signal }) => fetchProjectAuthUsers(projectId, signal),
    enabled: Boolean(projectId) && enabled,
  });
}
