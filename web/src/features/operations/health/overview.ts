import {
  gradeMeasurement,
  HEALTH_THRESHOLDS,
  measuredNumber,
  STATUS_LOOK,
  type HealthStatus,
} from './grading';
import {
  DEFAULT_MAX_CONNECTIONS,
  timeText,
  type HealthMeasurement,
  type HealthSnapshot,
  type SnapshotInsert,
} from './snapshots';

/** What the overview needs of a workspace project. */
export interface HealthProject {
  id: string;
  name: string;
  db_provider: string | null;
  environment?: string | null;
}

export interface HistoryPoint {
  time: string;
  connections: number | null;
  size: number;
}

export const CARD_HISTORY_LIMIT = 20;

/** The measured identifiers a card carries after a check. */
const IDENTIFIERS = [
  'firebase_project_id',
  'mongodb_database',
  'mysql_host',
  'mysql_database',
  'neon_project_id',
  'supabase_ref',
  'replica_set_status',
] as const;

export interface HealthCard {
  project_id: string;
  name: string;
  env_tag: string;
  provider: string;
  provider_label: string;
  status: HealthStatus;
  db_size_mb: number;
  active_connections: number | null;
  max_connections: number;
  table_count: number;
  edge_function_count: number;
  collection_count: number | null;
  auth_user_count: number | null;
  cache_hit: boolean;
  last_checked: string | null;
  warnings: string[];
  error: string | null;
  is_loading: boolean;
  history: HistoryPoint[];
  /** The measurement behind the shown grade (the latest snapshot's, or this session's). */
  measurement: HealthMeasurement | null;
  identifiers: Partial<Record<(typeof IDENTIFIERS)[number], string>>;
}

function keepLast<T>(items: readonly T[], count: number): T[] {
  return items.slice(Math.max(0, items.length - count));
}

/**
 * One card per project, in list order, from each project's snapshots (oldest first): the
 * latest gives the figures, the last 20 the small chart.
 */
export function initialCards(
  projects: readonly HealthProject[],
  snapshots: readonly HealthSnapshot[],
): HealthCard[] {
  const byProject = new Map<string, HealthSnapshot[]>();
  for (const snapshot of snapshots) {
    const list = byProject.get(snapshot.project_id) ?? [];
    list.push(snapshot);
    byProject.set(snapshot.project_id, list);
  }
  return projects.map((project) => {
    const own = byProject.get(project.id) ?? [];
    const latest = own.at(-1);
    return {
      project_id: project.id,
      name: project.name,
      env_tag: project.environment || 'Production',
      provider: project.db_provider || 'supabase',
      provider_label: '',
      status: latest?.status ?? 'unknown',
      db_size_mb: latest?.db_size_mb ?? 0,
      active_connections: latest?.active_connections ?? null,
      max_connections: latest?.max_connections ?? DEFAULT_MAX_CONNECTIONS,
      table_count: latest?.table_count ?? 0,
      edge_function_count: latest?.edge_function_count ?? 0,
      collection_count: null,
      auth_user_count: null,
      cache_hit: false,
      last_checked: latest?.checked_at ?? null,
      warnings: latest?.warnings ?? [],
      error: null,
      is_loading: false,
      history: keepLast(own, CARD_HISTORY_LIMIT).map((s) => ({
        time: timeText(s.checked_at, 'MMM dd HH:mm'),
        connections: s.active_connections,
        size: s.db_size_mb,
      })),
      measurement: latest?.raw_metrics ?? null,
      identifiers: {},
    };
  });
}

/**
 * The cards for a reloaded project list: projects already shown keep their card (with what
 * this session's checks found); new projects get their stored state; removed ones go.
 */
export function mergeCards(current: readonly HealthCard[] | null, fresh: HealthCard[]) {
  if (!current) return fresh;
  const shown = new Map(current.map((card) => [card.project_id, card]));
  return fresh.map((card) => {
    const kept = shown.get(card.project_id);
    return kept ? { ...kept, name: card.name } : card;
  });
}

/** Every card loading, errors cleared: the start of a scan. */
export function startScanCards(cards: readonly HealthCard[]): HealthCard[] {
  return cards.map((card) => ({ ...card, is_loading: true, error: null }));
}

/** A card after a successful check started at `scanStart`. */
export function checkedCard(
  card: HealthCard,
  snapshot: SnapshotInsert,
  measurement: HealthMeasurement,
  scanStart: Date,
): HealthCard {
  const identifiers = { ...card.identifiers };
  for (const key of IDENTIFIERS) {
    const value = measurement[key];
    if (typeof value === 'string' && value !== '') identifiers[key] = value;
  }
  return {
    ...card,
    status: snapshot.status,
    db_size_mb: snapshot.db_size_mb,
    active_connections: snapshot.active_connections,
    max_connections: snapshot.max_connections,
    table_count: snapshot.table_count,
    edge_function_count: snapshot.edge_function_count,
    warnings: snapshot.warnings,
    provider: measurement.provider || card.provider,
    provider_label: measurement.provider_label || '',
    collection_count: measuredNumber(measurement.collection_count),
    auth_user_count: measuredNumber(measurement.auth_user_count),
    cache_hit: measurement.cache_hit === true,
    last_checked: scanStart.toISOString(),
    is_loading: false,
    measurement,
    identifiers,
    history: keepLast(
      [
        ...card.history,
        {
          time: timeText(scanStart, 'HH:mm'),
          connections: snapshot.active_connections,
          size: snapshot.db_size_mb,
        },
      ],
      CARD_HISTORY_LIMIT,
    ),
  };
}

/** A card whose check failed: unknown, with the failure's message. */
export function failedCard(card: HealthCard, error: unknown): HealthCard {
  const message =
    error instanceof Error && error.message ? error.message : 'Failed to fetch health metrics';
  return { ...card, status: 'unknown', error: message, is_loading: false, measurement: null };
}

/** Cards by status rank; equal ranks keep the project-list order. */
export function sortCards(cards: readonly HealthCard[]): HealthCard[] {
  return cards
    .map((card, index) => ({ card, index }))
    .sort(
      (a, b) =>
        STATUS_LOOK[a.card.status].rank - STATUS_LOOK[b.card.status].rank || a.index - b.index,
    )
    .map(({ card }) => card);
}

export function statusCounts(cards: readonly HealthCard[]): Record<HealthStatus, number> {
  const counts: Record<HealthStatus, number> = { healthy: 0, warning: 0, critical: 0, unknown: 0 };
  for (const card of cards) counts[card.status] += 1;
  return counts;
}

export interface WarningEntry {
  project_id: string;
  name: string;
  status: HealthStatus;
  warning: string;
}

/** One entry per card and warning, in card order. */
export function warningEntries(cards: readonly HealthCard[]): WarningEntry[] {
  return cards.flatMap((card) =>
    card.warnings.map((warning) => ({
      project_id: card.project_id,
      name: card.name,
      status: card.status,
      warning,
    })),
  );
}

/** The size the bars and the size warning measure against. */
export const SIZE_LIMIT_MB = 500;

function round3(value: number): number {
  return Math.round(value * 1000) / 1000;
}

/**
 * The grades export: each card's grade with stable reason codes, from the same grader that
 * set the card's status. A card without a measurement (never checked, or failed) has none.
 */
export function gradesExport(cards: readonly HealthCard[], generatedAt: Date) {
  return {
    generated_at: generatedAt.toISOString(),
    thresholds: HEALTH_THRESHOLDS,
    projects: cards.map((card) => ({
      project_id: card.project_id,
      name: card.name,
      provider: card.provider,
      status: card.status,
      scores: {
        connection_usage:
          card.active_connections !== null && card.max_connections > 0
            ? round3(card.active_connections / card.max_connections)
            : null,
        size_usage: round3(card.db_size_mb / SIZE_LIMIT_MB),
      },
      reasons: card.measurement ? gradeMeasurement(card.measurement, 'overview').reasons : [],
      checked_at: card.last_checked,
    })),
  };
}
