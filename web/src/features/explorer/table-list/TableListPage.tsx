import { useParams } from 'react-router-dom';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { Badge } from '@/components/ui/badge';
import { Spinner } from '@/components/ui/spinner';
import { useProject } from '@/features/projects/hooks';
import { FirestoreTables } from './FirestoreTables';
import { GenericTables } from './GenericTables';
import { NeonTables } from './NeonTables';

/** The compact table browser, in the variant of the project's kind. */
export function TableListPage() {
  const { id = '' } = useParams();
  const { data: project } = useProject(id);
  usePageMeta('Tables', 'View and manage database tables.', null, null, project?.name);
  if (!project)
    return (
      <div className="grid place-items-center p-10">
        <Spinner />
      </div>
    );
  const kind = project.db_provider ?? 'supabase';
  const firebase = kind === 'firebase';
  const neon = kind === 'neon' || kind === 'custom_postgres';
  return (
    <div className="grid gap-4 p-6">
      <div>
        <h1 className="text-2xl font-semibold">{firebase ? 'Collections' : 'Tables'}</h1>
        <p className="flex items-center gap-2 text-sm text-muted-foreground">
          {firebase
            ? 'Browse and explore your Firestore collections'
            : 'Browse and explore your database tables'}
          {neon && <Badge variant="secondary">Neon / Postgres</Badge>}
          {firebase && <Badge variant="secondary">Firebase</Badge>}
        </p>
      </div>
      {firebase ? (
        <FirestoreTables projectId={id} />
      ) : neon ? (
        <NeonTables projectId={id} />
      ) : (
        <GenericTables project={project} />
      )}
    </div>
  );
}
