import { callService } from '@/backend/callService';
import {
  callMysqlProxy,
  failOnErrorText,
  type MysqlProjectFields,
  readCachedColumns,
  requestSchemaSync,
  resolveMysqlDetails,
  withoutEmpty,
} from '@/backend/proxies';
import type { Project } from '@/features/projects/hooks';
import {
  PAGE_SIZE,
  columnsFromMysql,
  columnsFromSchema,
  type ColumnDescription,
} from '../table-browser/tableRules';
import type { Row, RowPage } from './types';

type Answer = Record<string, unknown>;

/** An answer's `error` text as a failure. */
export const failOnError = failOnErrorText;

export function isMysql(project: Project | null | undefined): boolean {
  return project?.db_provider === 'mysql';
}

/** Calls `mysql-proxy` for a MySQL project; the project id lets the backend pick the secrets. */
async function callMysql<T>(
  project: Project,
  action: string,
  fields: Answer,
  signal?: AbortSignal,
): Promise<T> {
  const details = await resolveMysqlDetails(project.id, project as MysqlProjectFields, signal);
  return callMysqlProxy<T>(project.id, details, action, fields, signal);
}

export interface PageRequest {
  table: string;
  page: number;
  search?: string;
  searchColumn?: string | null;
  searchColumns?: string[];
  orderBy?: string | null;
  orderDir?: 'asc' | 'desc';
}

export async function fetchTablePage(
  project: Project,
  request: PageRequest,
  signal?: AbortSignal,
): Promise<RowPage> {
  const fields = withoutEmpty({
    table: request.table,
    search: request.search,
    search_column: request.searchColumn,
    search_columns: request.searchColumn ? undefined : request.searchColumns,
    order_by: request.orderBy,
    order_dir: request.orderBy ? request.orderDir : undefined,
  });
  const paging = { offset: request.page * PAGE_SIZE, limit: PAGE_SIZE };
  if (isMysql(project)) {
    const answer = await callMysql<{ rows?: Row[]; total?: number; total_is_estimate?: boolean }>(
      project,
      'get_rows',
      { ...fields, ...paging },
      signal,
    );
    return { data: answer.rows ?? [], count: answer.total ?? 0 };
  }
  const answer = await callService<RowPage>(
    'project-proxy',
    { project_id: project.id, action: 'table-data', ...fields, ...paging },
    { signal },
  );
  failOnError(answer);
  return {
    data: answer?.data ?? [],
    count: answer?.count ?? 0,
    count_is_estimate: answer?.count_is_estimate === true,
  };
}

async function liveColumns(project: Project, table: string, signal?: AbortSignal) {
  if (isMysql(project)) {
    const answer = await callMysql<{ columns?: Parameters<typeof columnsFromMysql>[0] }>(
      project,
      'get_table_info',
      { table },
      signal,
    );
    return columnsFromMysql(answer.columns ?? []);
  }
  const answer = await callService<{ columns?: Parameters<typeof columnsFromSchema>[0] }>(
    'project-proxy',
    { project_id: project.id, action: 'schema-columns', table },
    { signal },
  );
  failOnError(answer);
  return columnsFromSchema(answer?.columns ?? []);
}

/** Column descriptions: the schema cache first, one sync, then the live catalogue. */
export async function fetchColumns(
  project: Project,
  table: string,
  signal?: AbortSignal,
): Promise<ColumnDescription[]> {
  const cached = await readCachedColumns(project.id, table, signal);
  if (cached && cached.length) return cached as ColumnDescription[];
  signal?.throwIfAborted();
  try {
    await requestSchemaSync(project.id, signal);
  } catch {
    // the live read below still answers
  }
  signal?.throwIfAborted();
  const synced = await readCachedColumns(project.id, table, signal);
  if (synced && synced.length) return synced as ColumnDescription[];
  return liveColumns(project, table, signal);
}

export async function insertRow(project: Project, table: string, values: Row): Promise<void> {
  if (isMysql(project)) {
    await callMysql(project, 'insert_row', { table, row: values });
    return;
  }
  failOnError(
    await callService('project-proxy', {
      project_id: project.id,
      action: 'insert-row',
      table,
      payload: { values },
    }),
  );
}

export interface RowMatch {
  column: string;
  value: unknown;
}

export async function updateRow(
  project: Project,
  table: string,
  match: RowMatch,
  values: Row,
): Promise<void> {
  if (isMysql(project)) {
    await callMysql(project, 'update_row', {
      table,
      where: { [match.column]: match.value },
      update: values,
    });
    return;
  }
  failOnError(
    await callService('project-proxy', {
      project_id: project.id,
      action: 'update-row',
      table,
      payload: { match_column: match.column, match_value: match.value, values },
    }),
  );
}

/** Archives the row in the backend, then deletes it. */
export async function safeDeleteRow(
  projectId: string,
  table: string,
  primaryKey: string,
  value: string,
): Promise<void> {
  failOnError(
    await callService('safe-delete-row', {
      project_id: projectId,
      table,
      primary_key: primaryKey,
      value,
    }),
  );
}

/** The project's auth users for the insert dialog's user picker. */
export async function fetchProjectUsers(projectId: string, signal?: AbortSignal) {
  const answer = await callService<{ users?: { id: string; email?: string }[] }>(
    'project-proxy',
    { project_id: projectId, action: 'list-users' },
    { signal },
  );
  return answer?.users ?? [];
}
