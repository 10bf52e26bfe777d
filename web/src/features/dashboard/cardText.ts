import type { Project } from '@/features/projects/hooks';

/** Non-secret connection descriptors the backend keeps beside a project. */
export interface ProjectDescriptors {
  supabase_url?: string | null;
  connection_host?: string | null;
  firebase_project_id?: string | null;
  mongodb_database?: string | null;
}

/**
 * The card's one-line subtitle (also its hover text). For the SQL kinds the host and database
 * stand in for the connection string, which would carry the password.
 */
export function cardSubtitle(
  project: Pick<Project, 'db_provider'>,
  descriptors: ProjectDescriptors | undefined,
): string {
  const d = descriptors ?? {};
  switch (project.db_provider) {
    case 'firebase':
      return d.firebase_project_id || 'Firebase';
    case 'mongodb':
      return d.mongodb_database || 'MongoDB';
    default:
      return d.supabase_url || d.connection_host || '—';
  }
}
