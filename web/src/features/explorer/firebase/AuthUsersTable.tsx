import { AlertCircle, CircleCheck, Mail } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import {
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
} from '@/components/ui/table';
import { formatAuthDate, shortUid, type AuthUser } from './authUsers';
import { ProviderBadges } from './ProviderBadges';

function EmailCell({ user }: { user: AuthUser }) {
  if (!user.email) return <span className="text-muted-foreground">—</span>;
  return (
    <span className="flex items-center gap-1.5">
      <Mail className="size-3.5 shrink-0 text-muted-foreground" aria-hidden />
      <span className="truncate">{user.email}</span>
      {user.email_verified ? (
        <span title="Verified" className="text-green-600">
          <CircleCheck className="size-3.5" aria-label="Verified" />
        </span>
      ) : (
        <span title="Unverified" className="text-amber-500">
          <AlertCircle className="size-3.5" aria-label="Unverified" />
        </span>
      )}
    </span>
  );
}

function orDash(value: string | null) {
  return value ?? <span className="text-muted-foreground">—</span>;
}

/** Firebase Authentication users, one row each. */
export function AuthUsersTable({ users }: { users: readonly AuthUser[] }) {
  return (
    <Table aria-label="Authentication users">
      <TableHeader>
        <TableRow>
          <TableHead>UID</TableHead>
          <TableHead>Email</TableHead>
          <TableHead>Display Name</TableHead>
          <TableHead>Phone</TableHead>
          <TableHead>Providers</TableHead>
          <TableHead>Status</TableHead>
          <TableHead>Created</TableHead>
          <TableHead>Last Sign-in</TableHead>
        </TableRow>
      </TableHeader>
      <TableBody>
        {users.map((user) => (
          <TableRow key={user.uid}>
            <TableCell className="font-mono text-xs" title={user.uid}>
              {shortUid(user.uid)}
            </TableCell>
            <TableCell>
              <EmailCell user={user} />
            </TableCell>
            <TableCell>{orDash(user.display_name)}</TableCell>
            <TableCell>{orDash(user.phone_number)}</TableCell>
            <TableCell>
              <ProviderBadges providers={user.providers} />
            </TableCell>
            <TableCell>
              {user.disabled ? (
                <Badge variant="destructive">Disabled</Badge>
              ) : (
                <Badge variant="success">Active</Badge>
              )}
            </TableCell>
            <TableCell className="whitespace-nowrap text-xs">
              {formatAuthDate(user.created_at)}
            </TableCell>
            <TableCell className="whitespace-nowrap text-xs">
              {formatAuthDate(user.last_sign_in)}
            </TableCell>
          </TableRow>
        ))}
      </TableBody>
    </Table>
  );
}
