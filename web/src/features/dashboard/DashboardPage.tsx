import { useMemo, useState } from 'react';
import { Link } from 'react-router-dom';
import {
  Activity,
  Bot,
  DollarSign,
  FileText,
  FolderPlus,
  Plus,
  Search,
  SearchX,
  Settings,
} from 'lucide-react';
import { useWorkspaceProfile } from '@/shared/session/profile';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import { Skeleton } from '@/components/ui/skeleton';
import { Tabs, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { ActivityFeed } from '@/features/operations/monitoring/ActivityFeed';
import { useProjects } from '@/features/projects/hooks';
import { useProjectDescriptors } from './hooks';
import { ProjectCard } from './ProjectCard';
import {
  DEFAULT_FILTERS,
  emptyState,
  isPlatformFilter,
  isSortOrder,
  PLATFORM_OPTIONS,
  PLATFORM_TABS,
  SORT_OPTIONS,
  visibleProjects,
  type ProjectFilters,
} from './visibleProjects';

const DESCRIPTION =
  'Manage all your Supabase, Neon, and Firebase databases in one unified platform. Monitor projects, track analytics, and manage resources.';
const KEYWORDS = 'dashboard, database management, Supabase, Neon, Firebase';

const QUICK_ACTIONS = [
  { label: 'Varnel Agent', to: '/agent', icon: Bot },
  { label: 'Health Monitor', to: '/health', icon: Activity },
  { label: 'Logs Center', to: '/logs', icon: FileText },
  { label: 'Settings', to: '/settings', icon: Settings },
] as const;

/** A drop-down of fixed options; the label doubles as its placeholder. */
function OptionSelect({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: string;
  options: ReadonlyArray<{ value: string; label: string }>;
  onChange: (value: string) => void;
}) {
  return (
    <Select value={value} onValueChange={onChange}>
      <SelectTrigger aria-label={label}>
        <SelectValue placeholder={label} />
      </SelectTrigger>
      <SelectContent>
        {options.map((option) => (
          <SelectItem key={option.value} value={option.value}>
            {option.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

function FilterBar({
  filters,
  onChange,
}: {
  filters: ProjectFilters;
  onChange: (next: Partial<ProjectFilters>) => void;
}) {
  const setPlatform = (value: string) => {
    if (isPlatformFilter(value)) onChange({ platform: value });
  };
  return (
    <div className="flex flex-col gap-3 lg:flex-row lg:items-center">
      <div className="relative flex-1">
        <Search
          className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground"
          aria-hidden="true"
        />
        <Input
          type="search"
          value={filters.search}
          onChange={(e) => onChange({ search: e.target.value })}
          placeholder="Search projects..."
          aria-label="Search projects"
          className="pl-9"
        />
      </div>
      <div className="flex gap-3">
        {/* Tabs on wide windows, the drop-down on narrow ones. */}
        <Tabs value={filters.platform} onValueChange={setPlatform} className="hidden lg:flex">
          <TabsList aria-label="Platform">
            {PLATFORM_TABS.map((tab) => (
              <TabsTrigger key={tab.value} value={tab.value}>
                {tab.label}
              </TabsTrigger>
            ))}
          </TabsList>
        </Tabs>
        <div className="flex-1 lg:hidden">
          <OptionSelect
            label="Platform"
            value={filters.platform}
            options={PLATFORM_OPTIONS}
            onChange={setPlatform}
          />
        </div>
        <div className="w-40 shrink-0">
          <OptionSelect
            label="Sort by"
            value={filters.sort}
            options={SORT_OPTIONS}
            onChange={(value) => isSortOrder(value) && onChange({ sort: value })}
          />
        </div>
      </div>
    </div>
  );
}

function EmptyCard({
  kind,
  onClearFilters,
}: {
  kind: 'no-projects' | 'no-results';
  onClearFilters: () => void;
}) {
  const Icon = kind === 'no-projects' ? FolderPlus : SearchX;
  return (
    <div className="col-span-full flex flex-col items-center gap-3 rounded-xl border-2 border-dashed bg-card/50 px-6 py-12 text-center">
      <Icon className="size-10 text-muted-foreground" aria-hidden="true" />
      {kind === 'no-projects' ? (
        <>
          <h3 className="text-lg font-semibold">No projects yet</h3>
          <p className="max-w-md text-sm text-muted-foreground">
            Add your first database project to start managing everything in one place.
          </p>
          <Button asChild>
            <Link to="/add-project">
              <Plus aria-hidden="true" /> Add Project
            </Link>
          </Button>
        </>
      ) : (
        <>
          <h3 className="text-lg font-semibold">No results found</h3>
          <p className="max-w-md text-sm text-muted-foreground">
            We couldn&apos;t find any projects matching your current filters. Try adjusting your
            search or filters.
          </p>
          <Button variant="outline" onClick={onClearFilters}>
            Clear Filters
          </Button>
        </>
      )}
    </div>
  );
}

/** The workspace dashboard: the user's projects as cards, with search, filter and sort. */
export function DashboardPage() {
  const profile = useWorkspaceProfile();
  usePageMeta('Dashboard', DESCRIPTION, KEYWORDS, profile.data?.workspace_name);

  const projects = useProjects();
  const descriptors = useProjectDescriptors();
  // Lives only while the page is shown.
  const [filters, setFilters] = useState<ProjectFilters>(DEFAULT_FILTERS);
  const update = (next: Partial<ProjectFilters>) => setFilters((f) => ({ ...f, ...next }));

  const visible = useMemo(
    () => visibleProjects(projects.data ?? [], filters),
    [projects.data, filters],
  );
  const empty = emptyState(projects.data, visible.length);

  return (
    <div className="mx-auto w-full max-w-7xl space-y-6 p-6">
      <header className="flex flex-col gap-4 sm:flex-row sm:items-center sm:justify-between">
        <div>
          <h1 className="text-3xl font-bold tracking-tight">Dashboard</h1>
          <p className="text-muted-foreground">Manage all your database projects from one place</p>
        </div>
        <div className="flex gap-2">
          <Button variant="outline" asChild>
            <Link to="/finance/overview">
              <DollarSign aria-hidden="true" /> Finance
            </Link>
          </Button>
          <Button asChild>
            <Link to="/add-project">
              <Plus aria-hidden="true" /> Add Project
            </Link>
          </Button>
        </div>
      </header>

      {/* The AI scan panel goes here once the agent area exists. */}

      <FilterBar filters={filters} onChange={update} />

      <section
        aria-label="Projects"
        aria-busy={projects.isLoading}
        className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3"
      >
        {projects.isLoading ? (
          [0, 1, 2].map((i) => (
            <Skeleton key={i} data-testid="project-card-placeholder" className="h-36 rounded-xl" />
          ))
        ) : empty ? (
          <EmptyCard kind={empty} onClearFilters={() => update({ search: '', platform: 'all' })} />
        ) : (
          visible.map((project) => (
            <ProjectCard
              key={project.id}
              project={project}
              descriptors={descriptors.data?.get(project.id)}
            />
          ))
        )}
      </section>

      <div className="grid grid-cols-1 gap-6 lg:grid-cols-2">
        <section aria-labelledby="quick-actions" className="rounded-xl border bg-card p-5">
          <h2 id="quick-actions" className="mb-4 text-lg font-semibold">
            Quick Actions
          </h2>
          <div className="grid grid-cols-2 gap-3">
            {QUICK_ACTIONS.map(({ label, to, icon: Icon }) => (
              <Button key={to} variant="outline" asChild className="h-20 flex-col gap-2">
                <Link to={to}>
                  <Icon className="size-5" aria-hidden="true" />
                  {label}
                </Link>
              </Button>
            ))}
          </div>
        </section>
        <ActivityFeed />
      </div>
    </div>
  );
}
