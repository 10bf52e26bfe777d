import { readSchemaCache, requestSchemaSync } from './schemaCache';
import {
  asArray,
  callFirebaseProxy,
  callNeonSchemaService,
  callProjectProxy,
  entryName,
} from './shared';

/** The pseudo-table through which the navigation opens a Firebase project's auth users. */
export const FIREBASE_AUTH_ENTRY = '🔐 Authentication';

export const PROJECT_TABLES_MEMORY_MS = 60_000;

interface MemoryEntry {
  tables: string[];
  storedAt: number;
}

// Lives as long as the page; not persisted and not cleared on sign-out.
const memory = new Map<string, MemoryEntry>();

/** The project fields the live fallback looks at. */
export interface ProjectKindInfo {
  db_provider?: string | null;
}

function names(entries: unknown[]): string[] {
  const out: string[] = [];
  for (const entry of entries) {
    const name = entryName(entry);
    if (name && !name.startsWith('rpc/')) out.push(name);
  }
  return out;
}

function withAuthEntryFirst(tables: string[]): string[] {
  return tables.includes(FIREBASE_AUTH_ENTRY) ? tables : [FIREBASE_AUTH_ENTRY, ...tables];
}

async function liveTables(
  projectId: string,
  viaSchemaService: boolean,
  isFirebase: boolean,
  isMongo: boolean,
  project: ProjectKindInfo | null | undefined,
  signal: AbortSignal | undefined,
): Promise<string[]> {
  if (isFirebase) {
    const answer = await callFirebaseProxy<{ collections?: unknown }>(
      { action: 'list-collections', project_id: projectId },
      signal,
    );
    return withAuthEntryFirst(names(asArray(answer.collections)));
  }
  if (isMongo) {
    const answer = await callProjectProxy<{ collections?: unknown }>(
      { project_id: projectId, action: 'mongodb-get-collections' },
      signal,
    );
    return names(asArray(answer.collections));
  }
  if (project?.db_provider === 'mysql') {
    const answer = await callProjectProxy<{ tables?: unknown }>(
      { project_id: projectId, action: 'mysql-get-tables' },
      signal,
    );
    return names(asArray(answer.tables));
  }
  if (viaSchemaService) {
    const answer = await callNeonSchemaService<{ tables?: unknown }>(
      { action: 'fetch-schema', project_id: projectId },
      signal,
    );
    return names(asArray(answer.tables));
  }
  const answer = await callProjectProxy<{ tables?: unknown }>(
    { project_id: projectId, action: 'list-tables' },
    signal,
  );
  return names(asArray(answer.tables));
}

/**
 * The names of a project's tables (or collections): from memory for 60 seconds, else from
 * the schema cache (syncing once when it is missing), else live. Never fails: a failure is
 * logged and gives an empty list, which is not remembered. A cancelled read stays cancelled.
 */
export async function fetchProjectTables(
  projectId: string,
  viaSchemaService = false,
  isFirebase = false,
  isMongo = false,
  project?: ProjectKindInfo | null,
  signal?: AbortSignal,
): Promise<string[]> {
  const kept = memory.get(projectId);
  if (kept && Date.now() - kept.storedAt < PROJECT_TABLES_MEMORY_MS) return kept.tables;

  try {
    let record = await readSchemaCache(projectId, signal);
    if (!record) {
      try {
        await requestSchemaSync(projectId, signal);
      } catch {
        // Go on with whatever the cache holds now.
      }
      record = await readSchemaCache(projectId, signal);
    }
    let tables: string[];
    if (record) {
      tables = names(record.tables);
      if (isFirebase) tables = withAuthEntryFirst(tables);
    } else {
      tables = await liveTables(projectId, viaSchemaService, isFirebase, isMongo, project, signal);
    }
    memory.set(projectId, { tables, storedAt: Date.now() });
    return tables;
  } catch (error) {
    if (signal?.aborted) throw error;
    console.error('Failed to fetch tables for project', projectId, error);
    return [];
  }
}

/** Drops the remembered list, so the next read goes to the cache again. */
export function forgetProjectTables(projectId: string): void {
  memory.delete(projectId);
}

/** Syncs the schema, then drops the remembered list; a failed sync keeps it and throws. */
export async function resyncProjectTables(projectId: string): Promise<void> {
  await requestSchemaSync(projectId);
  forgetProjectTables(projectId);
}
