import { FolderOpen, Table2, Users } from 'lucide-react';
import {
  useFirebaseProjectStats,
  useMongoCollections,
  useMysqlTables,
  useNeonSchema,
} from '@/backend/proxies';
import { assertNever, knownProviderKind } from '@/features/projects/providerKinds';
import { cn } from '@/lib/utils';
import { useSupabaseCardStats } from './hooks';
import { statItems, type StatIcon, type StatItem } from './stats';

const ICONS: Record<StatIcon, typeof Table2> = {
  tables: Table2,
  users: Users,
  collections: FolderOpen,
};

const TONES = { orange: 'text-orange-500', green: 'text-green-600' } as const;

/** The items as "icon number word"; null draws a table icon and " ..." (a kind without a read). */
export function StatsLine({ items }: { items: StatItem[] | null }) {
  if (!items) {
    return (
      <span className="flex items-center gap-1 text-xs text-muted-foreground">
        <Table2 className="size-3.5" aria-hidden="true" /> ...
      </span>
    );
  }
  return (
    <span className="flex min-w-0 items-center gap-3 text-xs text-muted-foreground">
      {items.map((item) => {
        const Icon = ICONS[item.icon];
        return (
          <span key={item.word} className="flex items-center gap-1 whitespace-nowrap">
            <Icon className={cn('size-3.5', item.tone && TONES[item.tone])} aria-hidden="true" />
            {item.value === null ? '...' : item.value}
            {item.word}
          </span>
        );
      })}
    </span>
  );
}

// One component per kind, so each card runs only its own kind's read.
function SupabaseStats({ projectId }: { projectId: string }) {
  const q = useSupabaseCardStats(projectId);
  return <StatsLine items={statItems('supabase', q.data, q.isLoading)} />;
}

function NeonStats({ projectId, kind }: { projectId: string; kind: string }) {
  const q = useNeonSchema(projectId);
  return <StatsLine items={statItems(kind, q.data, q.isLoading)} />;
}

function FirebaseStats({ projectId }: { projectId: string }) {
  const q = useFirebaseProjectStats(projectId);
  return <StatsLine items={statItems('firebase', q.data, q.isLoading)} />;
}

function MongoStats({ projectId }: { projectId: string }) {
  const q = useMongoCollections(projectId);
  return <StatsLine items={statItems('mongodb', q.data, q.isLoading)} />;
}

function MysqlStats({ projectId }: { projectId: string }) {
  const q = useMysqlTables(projectId);
  return <StatsLine items={statItems('mysql', q.data, q.isLoading)} />;
}

/** The live counts at the foot of a project card. */
export function ProjectStats({ projectId, kind }: { projectId: string; kind: string | null }) {
  const known = knownProviderKind(kind);
  if (!known) return <StatsLine items={null} />;
  switch (known) {
    case 'supabase':
      return <SupabaseStats projectId={projectId} />;
    case 'neon':
    case 'custom_postgres':
      return <NeonStats projectId={projectId} kind={known} />;
    case 'firebase':
      return <FirebaseStats projectId={projectId} />;
    case 'mongodb':
      return <MongoStats projectId={projectId} />;
    case 'mysql':
      return <MysqlStats projectId={projectId} />;
    default:
      return assertNever(known);
  }
}
