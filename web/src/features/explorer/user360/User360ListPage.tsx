import { useState, type ReactNode } from 'react';
import { Link, useParams } from 'react-router-dom';
import { ArrowRight, Search, Settings2, Users } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import { Spinner } from '@/components/ui/spinner';
import { useProject } from '@/features/projects/hooks';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { Pager } from '../table-browser/Pager';
import { ConnectFailed, RefreshButton } from '../table-list/parts';
import { useUser360Entity } from './data/entity';
import { useUser360Users } from './data/users';
import { pageCount } from './listRules';
import { UserCard } from './UserCard';

function Centered({ children }: { children: ReactNode }) {
  return <div className="grid justify-items-center gap-2 p-10 text-center">{children}</div>;
}

function SetUpPrompt({ projectId }: { projectId: string }) {
  return (
    <div className="p-6">
      <Card className="mx-auto grid max-w-xl justify-items-center gap-3 border-2 border-dashed p-10 text-center">
        <Users className="size-10 text-muted-foreground" aria-hidden />
        <h1 className="text-xl font-semibold">Set Up User 360°</h1>
        <p className="text-sm text-muted-foreground">
          Define your user table and choose Auto or Manual tracking mode to unlock holistic
          profiles.
        </p>
        <Button asChild>
          <Link to={`/project/${projectId}/user360/setup`}>
            Get Started <ArrowRight />
          </Link>
        </Button>
      </Card>
    </div>
  );
}

/** The users of the configured user table, 50 to a page, searchable; each opens a profile. */
export function User360ListPage() {
  const { id = '' } = useParams();
  const { data: project } = useProject(id);
  usePageMeta(
    'User 360',
    'Browse your users with everything linked to them.',
    null,
    null,
    project?.name,
  );
  const entity = useUser360Entity(id);
  const [typed, setTyped] = useState('');
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(0);
  const configured = Boolean(entity.data);
  const users = useUser360Users(id, page, search, configured);

  if (entity.isLoading) {
    return (
      <Centered>
        <Spinner />
      </Centered>
    );
  }
  if (entity.isError) {
    return (
      <div className="p-6">
        <h1 className="text-2xl font-semibold">User 360° Profiles</h1>
        <ConnectFailed
          title="Could not load the User 360 set-up"
          error={entity.error}
          fallback="Failed to load the set-up"
          onRetry={() => void entity.refetch()}
        />
      </div>
    );
  }
  if (!entity.data) return <SetUpPrompt projectId={id} />;

  function applySearch() {
    setSearch(typed.trim());
    setPage(0);
  }

  const total = users.data?.count ?? 0;
  const pages = pageCount(total);
  const list = users.data?.users ?? [];

  return (
    <div className="grid gap-4 p-6">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="grid gap-1">
          <h1 className="text-2xl font-semibold">User 360° Profiles</h1>
          <p className="flex flex-wrap items-center gap-1.5 text-sm text-muted-foreground">
            <span data-testid="user360-total">{total}</span> users sourced from
            <Badge variant="secondary" className="font-mono">
              {entity.data.table_name}
            </Badge>
            <Badge variant="outline">{entity.data.tracking_mode.toUpperCase()}</Badge>
          </p>
        </div>
        <div className="flex items-center gap-2">
          <RefreshButton spinning={users.isFetching} onClick={() => void users.refetch()} />
          <Button variant="outline" asChild>
            <Link to={`/project/${id}/user360/setup`}>
              <Settings2 /> Configuration
            </Link>
          </Button>
        </div>
      </div>

      <form
        className="flex max-w-xl items-center gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          applySearch();
        }}
      >
        <div className="relative flex-1">
          <Search
            className="absolute top-1/2 left-2.5 size-4 -translate-y-1/2 text-muted-foreground"
            aria-hidden
          />
          <Input
            className="pl-8"
            aria-label="Search users"
            placeholder="Search by email or name..."
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
          />
        </div>
        <Button type="submit">Search</Button>
      </form>

      {users.isLoading ? (
        <Centered>
          <Spinner />
        </Centered>
      ) : users.isError ? (
        <ConnectFailed
          title="Could not load users"
          error={users.error}
          fallback="Failed to load users"
          onRetry={() => void users.refetch()}
        />
      ) : list.length === 0 ? (
        <Centered>
          <Users className="size-8 text-muted-foreground" aria-hidden />
          <p className="font-medium">No users found</p>
          <p className="text-sm text-muted-foreground">Try adjusting your search</p>
        </Centered>
      ) : (
        <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3" data-testid="user360-users">
          {list.map((user) => (
            <UserCard key={String(user.pk)} projectId={id} user={user} />
          ))}
        </div>
      )}

      {pages > 1 && (
        <Card className="gap-0 py-0">
          <Pager
            info={{
              pageCount: pages,
              hasPrevious: page > 0,
              hasNext: page + 1 < pages,
              countText: String(total),
            }}
            page={page}
            onPage={setPage}
            unit=" total users"
          />
        </Card>
      )}
    </div>
  );
}
