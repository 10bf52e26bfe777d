import { Link } from 'react-router-dom';
import { Card } from '@/components/ui/card';
import type { ListedUser } from './data/types';
import { lastSignIn, profilePath, shortKey } from './listRules';
import { Avatar } from './Avatar';

/** One user of the list; opens their profile. */
export function UserCard({ projectId, user }: { projectId: string; user: ListedUser }) {
  const signedIn = lastSignIn(user.raw);
  return (
    <Link to={profilePath(projectId, user.pk)} className="rounded-xl focus-visible:ring-2">
      <Card className="flex-row items-center gap-3 p-4 transition-colors hover:bg-muted/50">
        <Avatar src={user.avatar} name={user.display} className="size-11" />
        <div className="grid min-w-0 gap-0.5">
          <p className="truncate font-medium">{user.display || '—'}</p>
          <p className="truncate font-mono text-xs text-muted-foreground">{shortKey(user.pk)}</p>
          {signedIn && <p className="text-xs text-muted-foreground">Last sign in: {signedIn}</p>}
        </div>
      </Card>
    </Link>
  );
}
