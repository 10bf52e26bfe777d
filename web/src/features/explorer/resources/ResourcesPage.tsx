import { useParams } from 'react-router-dom';
import { Card, CardContent } from '@/components/ui/card';
import { useProject } from '@/features/projects/hooks';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { CreateCollectionCard } from './CreateCollectionCard';
import { CreateTableCard } from './CreateTableCard';
import { EdgeFunctionCard } from './EdgeFunctionCard';
import { useFunctionList } from './useFunctionList';

const TITLE = 'Create Resources';

/** Creates tables (or a Firestore collection) and, for Supabase, server functions. */
export function ResourceTemplatesPage() {
  const { id = '' } = useParams();
  const project = useProject(id || undefined);
  usePageMeta(
    TITLE,
    'Create tables, collections and edge functions.',
    null,
    null,
    project.data?.name,
  );
  const functions = useFunctionList(id);
  const kind = project.data?.db_provider ?? null;

  let body;
  if (project.isLoading) body = <Note>Loading project...</Note>;
  else if (!project.data) body = <Note>Project not found</Note>;
  else {
    body = (
      <>
        {kind === 'firebase' ? (
          <CreateCollectionCard projectId={id} />
        ) : (
          <CreateTableCard projectId={id} />
        )}
        {/* Server functions exist only on the Supabase platform. */}
        {kind === 'supabase' && <EdgeFunctionCard projectId={id} list={functions} />}
      </>
    );
  }
  return (
    <div className="grid gap-4 p-6">
      <h1 className="text-2xl font-semibold">{TITLE}</h1>
      {body}
    </div>
  );
}

function Note({ children }: { children: string }) {
  return (
    <Card>
      <CardContent className="py-6 text-center text-muted-foreground">{children}</CardContent>
    </Card>
  );
}
