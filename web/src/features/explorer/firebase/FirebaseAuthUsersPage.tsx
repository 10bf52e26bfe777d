import { useState } from 'react';
import { useParams } from 'react-router-dom';
import { useQueryClient } from '@tanstack/react-query';
import { Flame, Search, UserPlus, Users } from 'lucide-react';
import {
  projectPrefix,
  proxyKeys,
  useFirebaseAuthUserCount,
  useFirebaseAuthUsers,
} from '@/backend/proxies';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import { useProject } from '@/features/projects/hooks';
import { countNoun } from '@/lib/plural';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { ConnectFailed, Connecting, RefreshButton } from '../table-list/parts';
import { TokenPager } from '../table-list/TokenPager';
import { FIRST_PAGE, hasOtherPages, learnNextToken } from '../table-list/tokenPaging';
import { AuthUsersTable } from './AuthUsersTable';
import { authUsersPage, filterAuthUsers } from './authUsers';
import { CreateAuthUserDialog } from './CreateAuthUserDialog';

export const AUTH_USERS_PER_PAGE = 50;

function NoUsers() {
  return (
    <div className="grid justify-items-center gap-1 p-10 text-center">
      <Users className="size-8 text-muted-foreground" aria-hidden />
      <p className="font-medium">No authentication users found</p>
      <p className="text-sm text-muted-foreground">
        Users will appear here once they sign up in your Firebase app.
      </p>
    </div>
  );
}

/** A Firebase project's Authentication users, 50 to a page, with search and user creation. */
export function FirebaseAuthUsersPage() {
  const { id = '' } = useParams();
  const { data: project } = useProject(id);
  usePageMeta(
    'Authentication Users',
    'Manage Firebase authentication users.',
    null,
    null,
    project?.name,
  );
  const queryClient = useQueryClient();
  const [paging, setPaging] = useState(FIRST_PAGE);
  const [search, setSearch] = useState('');
  const [creating, setCreating] = useState(false);
  const users = useFirebaseAuthUsers(id, paging.tokens[paging.index], AUTH_USERS_PER_PAGE);
  const count = useFirebaseAuthUserCount(id);

  const page = authUsersPage(users.data);
  const learned = learnNextToken(paging, page.next_page_token);
  if (learned !== paging) setPaging(learned);

  function reload() {
    void queryClient.invalidateQueries({ queryKey: projectPrefix('firebase-auth-users', id) });
    void queryClient.invalidateQueries({ queryKey: proxyKeys.firebaseAuthUserCount(id) });
  }

  const total = typeof count.data?.count === 'number' ? count.data.count : null;
  const shown = filterAuthUsers(page.users, search);

  return (
    <div className="grid gap-4 p-6">
      <div>
        <div className="flex flex-wrap items-center gap-2">
          <Flame className="size-6 text-orange-500" aria-hidden />
          <h1 className="text-2xl font-semibold">Authentication Users</h1>
          {total !== null && (
            <Badge variant="secondary" data-testid="auth-user-total">
              {total.toLocaleString()} total
            </Badge>
          )}
        </div>
        <p className="text-sm text-muted-foreground">
          Browse and manage Firebase Authentication users for this project.
        </p>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <div className="relative w-72">
          <Search
            className="absolute top-1/2 left-2.5 size-4 -translate-y-1/2 text-muted-foreground"
            aria-hidden
          />
          <Input
            className="pl-8"
            aria-label="Search users"
            placeholder="Search by email, name, UID…"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <Button onClick={() => setCreating(true)}>
          <UserPlus /> Create User
        </Button>
        <RefreshButton spinning={users.isFetching} onClick={reload} />
        <span className="ml-auto text-sm text-muted-foreground" data-testid="auth-users-shown">
          {shown.length} {countNoun(shown.length, 'user')} on this page
        </span>
      </div>
      <Card className="gap-0 overflow-hidden py-0">
        {users.isLoading ? (
          <Connecting text="Loading Firebase Auth users…" />
        ) : users.isError ? (
          <ConnectFailed
            title="Could not load Firebase Auth users"
            error={users.error}
            fallback="Failed to load auth users"
            onRetry={reload}
          />
        ) : shown.length === 0 ? (
          <NoUsers />
        ) : (
          <AuthUsersTable users={shown} />
        )}
        {hasOtherPages(paging, page.next_page_token) && (
          <TokenPager paging={paging} next={page.next_page_token} onPaging={setPaging} />
        )}
      </Card>
      <CreateAuthUserDialog projectId={id} open={creating} onOpenChange={setCreating} />
    </div>
  );
}
