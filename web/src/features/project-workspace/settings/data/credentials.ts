import { callService } from '@/backend/callService';

/** What update-credentials answers: presence flags and plain descriptors, never a secret. */
export interface CredentialsUpdateAnswer {
  success: boolean;
  /** Whether the backend tested the new details against the database before storing them. */
  tested: boolean;
  connection: Record<string, string | number | boolean | null>;
}

/** Replaces the given connection details of the project; the backend tests them first. */
export function updateProjectCredentials(
  projectId: string,
  credentials: Record<string, unknown>,
): Promise<CredentialsUpdateAnswer> {
  return callService<CredentialsUpdateAnswer>('project-secure', {
    action: 'update-credentials',
    payload: { project_id: projectId, credentials },
  });
}

export interface ProjectRemovedNotice {
  email: string | undefined;
  name: string | undefined;
  projectName: string;
  dbProvider: string | null;
}

/** Mails the owner that the project was removed; nobody waits for it. */
export function sendProjectRemovedNotice(notice: ProjectRemovedNotice): Promise<unknown> {
  return callService('project-deleted-notification', { ...notice });
}
