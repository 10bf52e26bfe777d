import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Flame, UserPlus } from 'lucide-react';
import {
  projectPrefix,
  proxyKeys,
  useFirebaseAuthUserCount,
  useFirebaseAuthUsers,
} from '@/backend/proxies';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card } from '@/components/ui/card';
import { countNoun } from '@/lib/plural';
import { shortDate, shortDateTime } from '@/lib/short-date';
import { authUsersPage, type AuthUser } from '../firebase/authUsers';
import { ProviderBadges } from '../firebase/ProviderBadges';
import { ConnectFailed, Connecting, RefreshButton } from '../table-list/parts';
import { TokenPager } from '../table-list/TokenPager';
import { FIRST_PAGE, hasOtherPages, learnNextToken } from '../table-list/tokenPaging';
import { CreateFirebaseUserDialog } from './CreateFirebaseUserDialog';
import { UserDetailsDialog, type DetailField } from './UserDetailsDialog';
import { UsersTable } from './UsersTable';

const USERS_PER_PAGE = 50;

function statusBadge(user: AuthUser) {
  if (user.disabled) return <Badge variant="destructive">Disabled</Badge>;
  return user.email_verified ? (
    <Badge variant="success" title="Verified">
      ✓
    </Badge>
  ) : (
    <Badge variant="secondary" title="Not verified">
      …
    </Badge>
  );
}

export function firebaseUserDetails(user: AuthUser): DetailField[] {
  const providers = user.providers.length > 0 ? user.providers : [{ provider_id: 'email' }];
  return [
    { label: 'Email', value: user.email ?? '—' },
    { label: 'Display Name', value: user.display_name ?? '—' },
    { label: 'User ID', value: <span className="font-mono text-xs">{user.uid}</span> },
    { label: 'Providers', value: <ProviderBadges providers={providers} /> },
    { label: 'Created', value: shortDate(user.created_at) ?? '—' },
    { label: 'Last Sign In', value: shortDateTime(user.last_sign_in) ?? 'Never' },
    { label: 'Email Verified', value: user.email_verified ? '✓ Verified' : '… Pending' },
    { label: 'Status', value: user.disabled ? 'Disabled' : 'Active' },
  ];
}

/** A Firebase project's Authentication users, a page of 50 at a time. */
export function FirebaseUsers({ projectId }: { projectId: string }) {
  const queryClient = useQueryClient();
  const [paging, setPaging] = useState(FIRST_PAGE);
  const [chosen, setChosen] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const users = useFirebaseAuthUsers(projectId, paging.tokens[paging.index], USERS_PER_PAGE);
  const count = useFirebaseAuthUserCount(projectId);

  const page = authUsersPage(users.data);
  const learned = learnNextToken(paging, page.next_page_token);
  if (learned !== paging) setPaging(learned);

  const total = typeof count.data?.count === 'number' ? count.data.count : page.users.length;
  const open = page.users.find((u) => u.uid === chosen) ?? null;

  function reload() {
    void queryClient.invalidateQueries({
      queryKey: projectPrefix('firebase-auth-users', projectId),
    });
    void queryClient.invalidateQueries({ queryKey: proxyKeys.firebaseAuthUserCount(projectId) });
  }

  return (
    <div className="grid gap-4">
      <div className="flex items-center gap-3">
        <div className="min-w-0">
          <div className="flex items-center gap-2">
            <Flame className="size-6 text-orange-500" aria-hidden />
            <h1 className="text-2xl font-semibold">Users</h1>
          </div>
          <p className="text-sm text-muted-foreground" data-testid="user-count">
            {`${total} ${countNoun(total, 'user')} in Firebase Authentication`}
          </p>
        </div>
        <div className="ml-auto flex items-center gap-2">
          <Button onClick={() => setAdding(true)}>
            <UserPlus />
            <span className="hidden sm:inline">Add User</span>
            <span className="sm:hidden">Add</span>
          </Button>
          <RefreshButton spinning={users.isFetching} onClick={reload} />
        </div>
      </div>
      <Card className="gap-0 overflow-hidden py-0">
        {users.isLoading ? (
          <Connecting />
        ) : users.isError ? (
          <ConnectFailed
            title="Could not load Firebase Auth users"
            error={users.error}
            fallback="Failed to load users"
            onRetry={reload}
          />
        ) : page.users.length === 0 ? (
          <p className="p-10 text-center text-sm text-muted-foreground">No users found</p>
        ) : (
          <UsersTable
            rows={page.users.map((user) => ({
              key: user.uid,
              email: user.email ?? <span className="text-muted-foreground">No email</span>,
              status: statusBadge(user),
            }))}
            onDetails={setChosen}
          />
        )}
        {hasOtherPages(paging, page.next_page_token) && (
          <TokenPager
            short
            paging={paging}
            next={page.next_page_token}
            onPaging={setPaging}
            summary={`${total} total users`}
          />
        )}
      </Card>
      <UserDetailsDialog
        fields={open ? firebaseUserDetails(open) : null}
        onClose={() => setChosen(null)}
      />
      <CreateFirebaseUserDialog projectId={projectId} open={adding} onOpenChange={setAdding} />
    </div>
  );
}
