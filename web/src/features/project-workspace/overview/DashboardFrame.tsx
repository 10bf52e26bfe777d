import type { QueryKey } from '@tanstack/react-query';
import type { LucideIcon } from 'lucide-react';
import { Card } from '@/components/ui/card';
import { ActivityFeed } from '@/features/operations/monitoring/ActivityFeed';
import { ProviderLogo } from '@/features/projects/ProviderLogo';
import { cn } from '@/lib/utils';
import { ConnectionProblem } from '../connection/ConnectionProblem';
import {
  CacheStatusCard,
  ConnectionInsightsCard,
  RecentQueriesCard,
  SchemaHealthCard,
  TopTablesCard,
} from './cards';
import { QuickActionsCard } from './QuickActions';
import { SyncControl } from './SyncControl';

export interface Tile {
  label: string;
  /** A number (shown with digit grouping), a word, or undefined while loading. */
  value: number | string | undefined;
  icon: LucideIcon;
  /** Colour classes of the round icon and, for words, of the value. */
  tone: string;
  valueTone?: string;
}

export interface DashboardProps {
  projectId: string;
  provider: string;
  title: string;
  /** Tailwind background class of the status dot, or a CSS colour. */
  dot: { className?: string; color?: string };
  statusLine: string;
  syncKeys: QueryKey[];
  tiles: Tile[];
  isMongo?: boolean;
  viewAllPath: string;
}

function tileValue(value: Tile['value']): string {
  if (value === undefined) return '…';
  return typeof value === 'number' ? value.toLocaleString() : value;
}

/** The frame every provider dashboard shares. */
export function DashboardFrame(props: DashboardProps) {
  const { projectId } = props;
  return (
    <div className="flex flex-col gap-4">
      <Card className="flex flex-row flex-wrap items-center justify-between gap-3 px-5 py-4">
        <div className="flex min-w-0 items-center gap-3">
          <ProviderLogo provider={props.provider} size={24} />
          <div className="min-w-0">
            <h2 className="font-semibold">{props.title}</h2>
            <p className="flex items-center gap-2 text-xs text-muted-foreground">
              <span
                data-testid="status-dot"
                className={cn('size-2 shrink-0 rounded-full', props.dot.className)}
                style={props.dot.color ? { backgroundColor: props.dot.color } : undefined}
              />
              <span className="truncate">{props.statusLine}</span>
            </p>
          </div>
        </div>
        <SyncControl projectId={projectId} keys={props.syncKeys} />
      </Card>

      <ConnectionProblem projectId={projectId} />

      <div className="grid grid-cols-1 gap-4 sm:grid-cols-3">
        {props.tiles.map((tile) => (
          <Card key={tile.label} className="flex flex-row items-center justify-between px-5 py-4">
            <div>
              <p className="text-xs font-medium tracking-wide text-muted-foreground uppercase">
                {tile.label}
              </p>
              <p className={cn('mt-1 text-2xl font-bold tabular-nums', tile.valueTone)}>
                {tileValue(tile.value)}
              </p>
            </div>
            <span
              className={cn('flex size-10 items-center justify-center rounded-full', tile.tone)}
            >
              <tile.icon className="size-5" />
            </span>
          </Card>
        ))}
      </div>

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-3">
        <ConnectionInsightsCard projectId={projectId} />
        <CacheStatusCard projectId={projectId} />
        <SchemaHealthCard projectId={projectId} />
      </div>

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-5">
        <RecentQueriesCard projectId={projectId} />
        <TopTablesCard
          projectId={projectId}
          isMongo={Boolean(props.isMongo)}
          viewAllPath={props.viewAllPath}
        />
      </div>

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-3">
        <div className="lg:col-span-2" data-testid="activity-feed-slot">
          <ActivityFeed projectId={projectId} />
        </div>
        <QuickActionsCard projectId={projectId} />
      </div>
    </div>
  );
}
