import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Badge } from '@/components/ui/badge';
import { Card } from '@/components/ui/card';
import { shortDate, shortDateTime } from '@/lib/short-date';
import { Connecting, RefreshButton } from '../table-list/parts';
import { usersKeys } from './data/keys';
import { useProjectAuthUsers } from './data/projectUsers';
import { UserDetailsDialog, type DetailField } from './UserDetailsDialog';
import { UsersTable } from './UsersTable';
import type { ProjectUser } from './userRules';

function confirmedBadge(user: ProjectUser) {
  return user.email_confirmed_at ? (
    <Badge variant="success" title="Confirmed">
      ✓
    </Badge>
  ) : (
    <Badge variant="secondary" title="Pending">
      …
    </Badge>
  );
}

export function projectUserDetails(user: ProjectUser): DetailField[] {
  return [
    { label: 'Email', value: user.email ?? '—' },
    { label: 'User ID', value: <span className="font-mono text-xs">{user.id}</span> },
    { label: 'Provider', value: user.provider ?? 'email' },
    { label: 'Created', value: shortDate(user.created_at) ?? '—' },
    { label: 'Last Sign In', value: shortDateTime(user.last_sign_in_at) ?? 'Never' },
    {
      label: 'Email Confirmed',
      value: user.email_confirmed_at ? '✓ Confirmed' : '… Pending',
    },
  ];
}

/** The users of the project's own auth service, with a details dialog per user. */
export function StandardUsers({ projectId }: { projectId: string }) {
  const queryClient = useQueryClient();
  const users = useProjectAuthUsers(projectId, true);
  const [chosen, setChosen] = useState<string | null>(null);
  const list = users.data ?? [];
  const open = list.find((u) => u.id === chosen) ?? null;

  return (
    <div className="grid gap-4">
      <div className="flex items-center gap-3">
        <div>
          <h1 className="text-2xl font-semibold">Users</h1>
          <p className="text-sm text-muted-foreground" data-testid="user-count">
            {`${list.length} users`}
          </p>
        </div>
        <div className="ml-auto">
          <RefreshButton
            spinning={users.isFetching}
            onClick={() =>
              void queryClient.invalidateQueries({ queryKey: usersKeys.projectUsers(projectId) })
            }
          />
        </div>
      </div>
      <Card className="gap-0 overflow-hidden py-0">
        {users.isLoading ? (
          <Connecting />
        ) : list.length === 0 ? (
          <p className="p-10 text-center text-sm text-muted-foreground">No users found</p>
        ) : (
          <UsersTable
            rows={list.map((user) => ({
              key: user.id,
              email: user.email ?? '—',
              status: confirmedBadge(user),
            }))}
            onDetails={setChosen}
          />
        )}
      </Card>
      <UserDetailsDialog
        fields={open ? projectUserDetails(open) : null}
        onClose={() => setChosen(null)}
      />
    </div>
  );
}
