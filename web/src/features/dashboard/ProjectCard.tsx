import { Link } from 'react-router-dom';
import { findTheme } from '@/shared/layout/theme';
import { Badge } from '@/components/ui/badge';
import { ProviderLogo } from '@/features/projects/ProviderLogo';
import type { Project } from '@/features/projects/hooks';
import { BADGE_CLASSES, providerKind } from '@/features/projects/providerKinds';
import { cn } from '@/lib/utils';
import { cardSubtitle, type ProjectDescriptors } from './cardText';
import { ProjectStats } from './ProjectStats';

interface ProjectCardProps {
  project: Project;
  descriptors?: ProjectDescriptors;
}

/** One project on the dashboard; the whole card opens the project. */
export function ProjectCard({ project, descriptors }: ProjectCardProps) {
  const kind = providerKind(project.db_provider);
  const subtitle = cardSubtitle(project, descriptors);
  return (
    <Link
      to={`/project/${project.id}`}
      aria-label={project.name}
      data-testid="project-card"
      className="group flex flex-col gap-4 rounded-xl border bg-card p-5 shadow-sm transition-all outline-none hover:-translate-y-0.5 hover:border-primary/40 hover:shadow-md focus-visible:ring-2 focus-visible:ring-ring"
    >
      <div className="flex min-w-0 items-center gap-3">
        <div
          className="flex size-11 shrink-0 items-center justify-center rounded-lg"
          style={{ backgroundColor: `hsl(${findTheme(project.theme_color).primary} / 0.15)` }}
        >
          <ProviderLogo provider={project.db_provider} size={24} />
        </div>
        <div className="min-w-0 flex-1">
          <h3 className="truncate font-semibold text-foreground" title={project.name}>
            {project.name}
          </h3>
          <p className="truncate text-sm text-muted-foreground" title={subtitle}>
            {subtitle}
          </p>
        </div>
      </div>
      <div className="mt-auto flex items-center justify-between gap-2 border-t pt-3">
        <ProjectStats projectId={project.id} kind={project.db_provider} />
        <Badge
          variant="outline"
          className={cn('text-[10px] uppercase', BADGE_CLASSES[kind.badgeColor])}
        >
          {kind.badge}
        </Badge>
      </div>
    </Link>
  );
}
