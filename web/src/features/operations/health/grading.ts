/** A project's grade; `unknown` is only ever shown, never stored. */
export type HealthStatus = 'healthy' | 'warning' | 'critical' | 'unknown';
export type StoredHealthStatus = Exclude<HealthStatus, 'unknown'>;

/** The two screens word their findings differently; the reason codes are the same. */
export type GradeScreen = 'overview' | 'detail';

export type ReasonCode =
  'connections_at_max' | 'connections_high' | 'db_size_high' | 'measurement_error';

export interface GradeReason {
  code: ReasonCode;
  text: string;
}

export interface Grade {
  status: StoredHealthStatus;
  warnings: string[];
  reasons: GradeReason[];
}

/** What the grader reads of a `workspace-health-proxy` answer; numbers may arrive as text. */
export interface GradeInput {
  active_connections?: unknown;
  max_connections?: unknown;
  db_size_mb?: unknown;
  error?: unknown;
}

export const HEALTH_THRESHOLDS = {
  connections_high_ratio: 0.8,
  connections_max_ratio: 1,
  db_size_warning_mb: 400,
} as const;

const TEXTS: Record<GradeScreen, { atMax: string; sizeHigh: string }> = {
  overview: {
    atMax: 'Connections at maximum capacity',
    sizeHigh: 'Database size approaching 500MB threshold',
  },
  detail: { atMax: 'Connections at maximum', sizeHigh: 'DB size approaching 500MB' },
};

/** A finite number from a number or numeric text; anything else (blank text too) is none. */
export function measuredNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : null;
  }
  return null;
}

/** The measurement's error text, when it carries one. */
export function measurementError(input: GradeInput): string | null {
  if (input.error === null || input.error === undefined || input.error === '') return null;
  return typeof input.error === 'string' ? input.error : JSON.stringify(input.error);
}

/**
 * Grades one measurement. An `error` makes the grade `warning` even over `critical`, as the
 * pages always have; the reasons still name every finding, so exports keep the capacity alarm.
 */
export function gradeMeasurement(input: GradeInput, screen: GradeScreen): Grade {
  const texts = TEXTS[screen];
  let status: StoredHealthStatus = 'healthy';
  const reasons: GradeReason[] = [];

  const active = measuredNumber(input.active_connections);
  const limit = measuredNumber(input.max_connections);
  if (limit !== null && limit > 0 && active !== null && active !== 0) {
    const ratio = active / limit;
    if (ratio >= HEALTH_THRESHOLDS.connections_max_ratio) {
      status = 'critical';
      reasons.push({ code: 'connections_at_max', text: texts.atMax });
    } else if (ratio >= HEALTH_THRESHOLDS.connections_high_ratio) {
      status = 'warning';
      reasons.push({
        code: 'connections_high',
        text: `High connection usage: ${Math.round(ratio * 100)}%`,
      });
    }
  }

  const size = measuredNumber(input.db_size_mb);
  if (size !== null && size > HEALTH_THRESHOLDS.db_size_warning_mb) {
    if (status !== 'critical') status = 'warning';
    reasons.push({ code: 'db_size_high', text: texts.sizeHigh });
  }

  const error = measurementError(input);
  if (error !== null) {
    status = 'warning';
    reasons.push({ code: 'measurement_error', text: error });
  }

  return { status, warnings: reasons.map((reason) => reason.text), reasons };
}

/** Label, badge colour and overview order of each status. */
export const STATUS_LOOK: Record<
  HealthStatus,
  { label: string; rank: number; text: string; dot: string; stroke: string }
> = {
  critical: {
    label: 'Critical',
    rank: 0,
    text: 'text-destructive',
    dot: 'bg-destructive',
    stroke: 'hsl(var(--destructive))',
  },
  warning: {
    label: 'Warning',
    rank: 1,
    text: 'text-amber-600',
    dot: 'bg-amber-500',
    stroke: '#f59e0b',
  },
  healthy: {
    label: 'Healthy',
    rank: 2,
    text: 'text-emerald-600',
    dot: 'bg-emerald-500',
    stroke: '#10b981',
  },
  unknown: {
    label: 'Unknown',
    rank: 3,
    text: 'text-slate-500',
    dot: 'bg-slate-400',
    stroke: '#94a3b8',
  },
};

export function isHealthStatus(value: unknown): value is HealthStatus {
  return typeof value === 'string' && value in STATUS_LOOK;
}
