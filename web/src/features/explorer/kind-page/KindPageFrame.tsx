import type { ReactNode } from 'react';
import { AlertTriangle } from 'lucide-react';
import { Card, CardContent } from '@/components/ui/card';
import { useProject, type Project } from '@/features/projects/hooks';
import { usePageMeta } from '@/shared/layout/usePageMeta';

/**
 * The page of one provider kind: its heading, then "Loading project...", "Project not found",
 * a note for a project of another kind, or `children` with the loaded project.
 */
export function KindPageFrame({
  projectId,
  kind,
  kindLabel,
  title,
  subtitle,
  children,
}: {
  projectId: string;
  kind: string;
  kindLabel: string;
  title: string;
  subtitle: string;
  children: (project: Project) => ReactNode;
}) {
  const project = useProject(projectId || undefined);
  usePageMeta(title, subtitle, null, null, project.data?.name);
  let body: ReactNode;
  if (project.isLoading) body = <NoteCard>Loading project...</NoteCard>;
  else if (!project.data) body = <NoteCard>Project not found</NoteCard>;
  else if (project.data.db_provider !== kind) {
    body = (
      <NoteCard>
        <AlertTriangle className="size-5 text-amber-500" aria-hidden />
        This project is not a {kindLabel} project
      </NoteCard>
    );
  } else body = children(project.data);
  return (
    <div className="grid gap-4 p-6">
      <div>
        <h1 className="text-2xl font-semibold">{title}</h1>
        <p className="text-sm text-muted-foreground">{subtitle}</p>
      </div>
      {body}
    </div>
  );
}

function NoteCard({ children }: { children: ReactNode }) {
  return (
    <Card>
      <CardContent className="flex items-center justify-center gap-2 py-6 text-muted-foreground">
        {children}
      </CardContent>
    </Card>
  );
}
