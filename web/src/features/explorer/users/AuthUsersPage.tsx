import { useParams } from 'react-router-dom';
import { useProject } from '@/features/projects/hooks';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { Connecting } from '../table-list/parts';
import { FirebaseUsers } from './FirebaseUsers';
import { StandardUsers } from './StandardUsers';

/** The project's authentication users: Firebase Authentication or the project's auth service. */
export function AuthUsersPage() {
  const { id = '' } = useParams();
  const { data: project } = useProject(id);
  usePageMeta('Users', 'Manage project users and authentication.', null, null, project?.name);
  return (
    <div className="grid gap-4 p-6">
      {!project ? (
        <Connecting />
      ) : project.db_provider === 'firebase' ? (
        <FirebaseUsers projectId={id} />
      ) : (
        <StandardUsers projectId={id} />
      )}
    </div>
  );
}
