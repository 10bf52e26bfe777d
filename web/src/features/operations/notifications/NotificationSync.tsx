import { useEffect, useRef } from 'react';
import { callProjectProxy } from '@/backend/proxies/shared';
import { useProjects, type Project } from '@/features/projects/hooks';
import { useAuth } from '@/shared/session/authContext';
import { startSyncTicker } from './syncTicker';

function syncProject(projectId: string) {
  return callProjectProxy({ project_id: projectId, action: 'sync-insert-notifications' });
}

/**
 * Asks the backend to generate notifications for every project while a user is signed in;
 * renders nothing. Only the user restarts it: the project list is read afresh at each round.
 */
export function NotificationSync() {
  const { user } = useAuth();
  const userId = user?.id;
  const projects = useProjects().data;
  const latest = useRef<readonly Project[] | undefined>(projects);
  useEffect(() => {
    latest.current = projects;
  }, [projects]);

  useEffect(() => {
    if (!userId) return undefined;
    return startSyncTicker({
      projectIds: () => latest.current?.map((p) => p.id),
      sync: syncProject,
    });
  }, [userId]);

  return null;
}
