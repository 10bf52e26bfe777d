import {
  AlertCircle,
  CheckCircle2,
  Database,
  Pencil,
  Plus,
  RefreshCw,
  Trash2,
  Zap,
  type LucideIcon,
} from 'lucide-react';
import type { ActivityKind } from './activityStream';

interface KindLook {
  icon: LucideIcon;
  /** Tint, border and icon colour share one hue. */
  tone: string;
  spins?: boolean;
}

export const ACTIVITY_LOOKS: Record<ActivityKind, KindLook> = {
  query_executed: { icon: Zap, tone: 'border-indigo-500/30 bg-indigo-500/10 text-indigo-500' },
  schema_changed: {
    icon: Database,
    tone: 'border-violet-500/30 bg-violet-500/10 text-violet-500',
  },
  connection_error: { icon: AlertCircle, tone: 'border-red-500/30 bg-red-500/10 text-red-500' },
  cache_refreshed: {
    icon: CheckCircle2,
    tone: 'border-emerald-500/30 bg-emerald-500/10 text-emerald-500',
  },
  sync_running: {
    icon: RefreshCw,
    tone: 'border-amber-500/30 bg-amber-500/10 text-amber-500',
    spins: true,
  },
  row_inserted: { icon: Plus, tone: 'border-emerald-500/30 bg-emerald-500/10 text-emerald-500' },
  row_updated: { icon: Pencil, tone: 'border-blue-500/30 bg-blue-500/10 text-blue-500' },
  row_deleted: { icon: Trash2, tone: 'border-red-500/30 bg-red-500/10 text-red-500' },
};
