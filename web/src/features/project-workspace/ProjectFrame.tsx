import { Suspense, useEffect } from 'react';
import { Outlet, useParams } from 'react-router-dom';
import { FullPageSpinner, PageSpinner } from '@/shared/layout/FullPageSpinner';
import { SidebarProvider } from '@/components/ui/sidebar-provider';
import { applyTheme, clearTheme } from '@/shared/layout/theme';
import { Button } from '@/components/ui/button';
import { SidebarInset, SidebarTrigger } from '@/components/ui/sidebar';
import { useProject } from '@/features/projects/hooks';
import { ProjectSidebar } from './ProjectSidebar';
import { useTableViewHeadStart } from './useTableViewHeadStart';

/** Applies the project's colour while the shell is shown, and removes it on leaving. */
function useProjectTheme(themeColor: string | null | undefined) {
  useEffect(() => {
    if (!themeColor) return;
    applyTheme(themeColor);
    return () => clearTheme();
  }, [themeColor]);
}

/** The frame of every page of one project: its sidebar, a header with its name, the page. */
export function ProjectFrame() {
  const { id = '' } = useParams();
  const project = useProject(id || undefined);
  useProjectTheme(project.data?.theme_color);
  useTableViewHeadStart(project.data ?? undefined);

  if (project.isLoading) return <FullPageSpinner />;
  if (!project.data) {
    return (
      <div className="flex h-dvh flex-col items-center justify-center gap-4 bg-background">
        <p className="text-lg font-semibold">Project not found</p>
        <Button variant="outline" onClick={() => window.location.assign('/')}>
          Go back
        </Button>
      </div>
    );
  }

  return (
    <SidebarProvider data-frame="Project">
      <ProjectSidebar projectId={id} project={project.data} />
      <SidebarInset>
        <header className="flex h-12 shrink-0 items-center gap-2 border-b bg-card/80 px-3 backdrop-blur">
          <SidebarTrigger />
          <h1 data-testid="project-header-name" className="truncate text-sm font-semibold">
            {project.data.name}
          </h1>
        </header>
        <main className="min-h-0 flex-1 overflow-y-auto">
          <Suspense fallback={<PageSpinner />}>
            <Outlet />
          </Suspense>
        </main>
      </SidebarInset>
    </SidebarProvider>
  );
}
