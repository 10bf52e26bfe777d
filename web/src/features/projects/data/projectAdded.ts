import { callService } from '@/backend/callService';

export interface ProjectAddedNotice {
  email: string;
  name: string;
  projectName: string;
  dbProvider: string | undefined;
}

/** Asks the backend to e-mail the user about the new project. */
export function sendProjectAddedNotice(notice: ProjectAddedNotice): Promise<unknown> {
  return callService('project-added-notification', { ...notice });
}
