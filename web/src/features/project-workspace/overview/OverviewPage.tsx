import { useParams } from 'react-router-dom';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { Skeleton } from '@/components/ui/skeleton';
import { useProject, type Project } from '@/features/projects/hooks';
import { assertNever, knownProviderKind } from '@/features/projects/providerKinds';
import {
  FirebaseDashboard,
  MongoDashboard,
  MysqlDashboard,
  NeonDashboard,
  SupabaseDashboard,
} from './dashboards';
import { useSyncStatusFollowsSyncs } from './data';

function ProviderDashboard({ project }: { project: Project }) {
  // A kind this version does not know gets the Supabase dashboard, as a missing one does.
  const kind = knownProviderKind(project.db_provider) ?? 'supabase';
  switch (kind) {
    case 'mongodb':
      return <MongoDashboard project={project} />;
    case 'mysql':
      return <MysqlDashboard project={project} />;
    case 'firebase':
      return <FirebaseDashboard project={project} />;
    case 'neon':
    case 'custom_postgres':
      return <NeonDashboard project={project} />;
    case 'supabase':
      return <SupabaseDashboard project={project} />;
    default:
      return assertNever(kind);
  }
}

export function ProjectOverviewPage() {
  const { id } = useParams();
  const project = useProject(id);
  useSyncStatusFollowsSyncs(id);
  usePageMeta(
    'Overview',
    'View project details, database stats, and quick information.',
    null,
    null,
    project.data?.name,
  );

  return (
    <div className="mx-auto flex w-full max-w-7xl flex-col gap-6 p-4 sm:p-6">
      <div>
        <h1 className="text-2xl font-bold tracking-tight">Overview</h1>
        <p className="text-sm text-muted-foreground">Project details and quick stats</p>
      </div>
      {project.data ? (
        <ProviderDashboard project={project.data} />
      ) : (
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-3">
          {Array.from({ length: 6 }, (_, i) => (
            <Skeleton key={i} className="h-28 rounded-xl" />
          ))}
        </div>
      )}
    </div>
  );
}
