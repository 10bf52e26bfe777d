import { Badge } from '@/components/ui/badge';
import { Card } from '@/components/ui/card';
import { cn } from '@/lib/utils';
import type { ProfileStats, Row } from './data/types';
import { Avatar } from './Avatar';
import { joinedDate, spaced } from './profileRules';

/** The user at a glance: picture, name, key, joining date and the counts of their records. */
export function HeroCard({
  user,
  name,
  avatar,
  userPk,
  stats,
}: {
  user: Row;
  name: string | null;
  avatar: string | null;
  userPk: string;
  stats: ProfileStats | undefined;
}) {
  const joined = joinedDate(user.created_at);
  const tiles = stats ? Object.entries(stats.relationship_counts ?? {}) : [];
  return (
    <Card className="grid gap-5 p-6 print:border-0 print:p-0 print:shadow-none">
      <div className="flex flex-wrap items-center gap-4">
        <Avatar src={avatar} name={name} className="size-16 text-2xl" />
        <div className="grid gap-1">
          <p className="text-2xl font-semibold" data-testid="user360-name">
            {name || 'Unknown User'}
          </p>
          <div className="flex flex-wrap items-center gap-2 text-sm text-muted-foreground">
            <Badge variant="secondary" className="font-mono">
              ID: {userPk}
            </Badge>
            {joined && <span>Joined {joined}</span>}
          </div>
        </div>
      </div>
      {stats && (
        <div className="grid grid-cols-2 gap-3 sm:grid-cols-4" data-testid="user360-stats">
          {tiles.map(([table, count]) => (
            <StatTile key={table} label={spaced(table)} value={count} />
          ))}
          <StatTile label="Total Records" value={stats.total_related ?? 0} highlighted />
        </div>
      )}
    </Card>
  );
}

function StatTile({
  label,
  value,
  highlighted = false,
}: {
  label: string;
  value: number;
  highlighted?: boolean;
}) {
  return (
    <div
      className={cn(
        'rounded-lg border p-3 break-inside-avoid',
        highlighted && 'border-primary/40 bg-primary/10',
      )}
    >
      <p className="text-2xl font-semibold tabular-nums">{value.toLocaleString()}</p>
      <p className="truncate text-xs text-muted-foreground">{label}</p>
    </div>
  );
}
