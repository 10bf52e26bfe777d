import type { LogEntry } from './types';

type Entry = Pick<LogEntry, 'level' | 'source' | 'message' | 'metadata' | 'created_at'>;

function metadataJson(entry: Entry): string {
  return JSON.stringify(entry.metadata ?? {});
}

// ---- Workspace Logs Center: upper-cased levels, sorted choices, untrimmed search ----

/** The distinct levels of the loaded rows, upper-cased and sorted; empty ones dropped. */
export function workspaceLevelChoices(entries: readonly Entry[]): string[] {
  const levels = new Set<string>();
  for (const e of entries) {
    const level = (e.level ?? '').toUpperCase();
    if (level) levels.add(level);
  }
  return [...levels].sort();
}

/** `level` is `all` or one of the choices; `search` is used as typed. */
export function filterWorkspaceLogs<T extends Entry>(
  entries: readonly T[],
  level: string,
  search: string,
): T[] {
  const needle = search.toLowerCase();
  return entries.filter((e) => {
    if (level !== 'all' && (e.level ?? '').toUpperCase() !== level) return false;
    if (!needle) return true;
    const haystack = [e.message ?? '', e.source ?? '', metadataJson(e)].join(' ').toLowerCase();
    return haystack.includes(needle);
  });
}

export interface LogCounters {
  total: number;
  errors: number;
  warnings: number;
}

/** Counted over every loaded row, whatever the filters show. */
export function countLogs(entries: readonly Entry[]): LogCounters {
  let errors = 0;
  let warnings = 0;
  for (const e of entries) {
    const level = (e.level ?? '').toUpperCase();
    if (level === 'ERROR') errors += 1;
    else if (level === 'WARNING') warnings += 1;
  }
  return { total: entries.length, errors, warnings };
}

export type LevelTone = 'error' | 'warning' | 'normal';

export function levelTone(level: string | null | undefined): LevelTone {
  const upper = (level ?? '').toUpperCase();
  if (upper === 'ERROR') return 'error';
  if (upper === 'WARNING') return 'warning';
  return 'normal';
}

// ---- Project log page: lower-cased choices in order of appearance, trimmed search ----

function distinctLower(values: readonly (string | null | undefined)[]): string[] {
  const seen = new Set<string>();
  for (const value of values) {
    const lower = (value ?? '').toLowerCase();
    if (lower) seen.add(lower);
  }
  return [...seen];
}

export function projectLevelChoices(entries: readonly Entry[]): string[] {
  return distinctLower(entries.map((e) => e.level));
}

export function projectSourceChoices(entries: readonly Entry[]): string[] {
  return distinctLower(entries.map((e) => e.source));
}

export interface ProjectLogFilter {
  level: string;
  source: string;
  search: string;
}

export function filterProjectLogs<T extends Entry>(
  entries: readonly T[],
  { level, source, search }: ProjectLogFilter,
): T[] {
  const needle = search.trim().toLowerCase();
  return entries.filter((e) => {
    if (level !== 'all' && (e.level ?? '').toLowerCase() !== level) return false;
    if (source !== 'all' && (e.source ?? '').toLowerCase() !== source) return false;
    if (!needle) return true;
    const parts = [e.message, e.source, e.level, e.created_at, e.metadata ? metadataJson(e) : ''];
    const haystack = parts
      .filter((p) => p)
      .join(' ')
      .toLowerCase();
    return haystack.includes(needle);
  });
}
