import { useMutation, useQuery } from '@tanstack/react-query';
import { backend } from '@/backend/client';
import { callService } from '@/backend/callService';
import { proxyKeys } from './keys';
import { forgetProjectTables } from './projectTables';
import { fetchCachedProxyList, useCachedProxyList } from './cachedList';
import {
  DETAIL_KEEP_MS,
  DETAIL_STALE_MS,
  callProjectProxy,
  failOnErrorText,
  type ConnectionTestAnswer,
  type DatabaseListAnswer,
  type Json,
  withoutEmpty,
} from './shared';

/** The tables of the project, cache-first (names or objects with `name` and `type`). */
export function fetchMysqlTables(projectId: string, signal?: AbortSignal): Promise<unknown[]> {
  return fetchCachedProxyList(projectId, 'mysql_tables', 'mysql-get-tables', 'tables', signal);
}

export function useMysqlTables(projectId: string | undefined) {
  return useCachedProxyList(proxyKeys.mysqlTables(projectId), projectId, fetchMysqlTables);
}

/** Columns and details of one table (answer of `mysql-get-table-info`). */
export function useMysqlTableInfo(projectId: string | undefined, table: string | undefined) {
  return useQuery({
    queryKey: proxyKeys.mysqlTableInfo(projectId, table),
    queryFn: ({ signal }) =>
      callProjectProxy<Json>(
        { project_id: projectId as string, action: 'mysql-get-table-info', payload: { table } },
        signal,
      ),
    enabled: Boolean(projectId && table),
    staleTime: DETAIL_STALE_MS,
    gcTime: DETAIL_KEEP_MS,
  });
}

export interface MysqlConnectionFields {
  host: string;
  port: number | string;
  user: string;
  password: string;
}

export function useMysqlTestConnection() {
  return useMutation({
    mutationFn: ({
      host,
      port,
      user,
      password,
      database,
    }: MysqlConnectionFields & { database: string }) =>
      callService<ConnectionTestAnswer>('mysql-proxy', {
        action: 'test_connection',
        host,
        port,
        user,
        password,
        database,
      }),
  });
}

export function useMysqlListDatabases() {
  return useMutation({
    mutationFn: ({ host, port, user, password }: MysqlConnectionFields) =>
      callService<DatabaseListAnswer>('mysql-proxy', {
        action: 'get_databases',
        host,
        port,
        user,
        password,
        database: '',
      }),
  });
}

/**
 * Runs one statement on the project's MySQL database. An answer with an `error` text is a
 * failure, so a refused statement is never reported as executed.
 */
export function useMysqlExecuteQuery() {
  return useMutation({
    mutationFn: async ({ projectId, sql }: { projectId: string; sql: string }) => {
      const answer = failOnErrorText(
        await callProjectProxy<Json>({
          project_id: projectId,
          action: 'mysql-execute-query',
          payload: { sql },
        }),
      );
      // A statement may have created, renamed or dropped a table.
      forgetProjectTables(projectId);
      return answer;
    },
  });
}

/** Where a MySQL project's rows are read: the non-secret connection descriptors. */
export interface MysqlDetails {
  host: string;
  port: number;
  user: string;
  /** Never read back from the backend; empty unless the caller holds it. */
  password: string;
  database: string;
}

/** The MySQL descriptors a loaded project may already carry. */
export interface MysqlProjectFields {
  mysql_host?: string | null;
  mysql_port?: number | string | null;
  mysql_user?: string | null;
  mysql_password?: string | null;
  mysql_database?: string | null;
}

const MISSING_DETAILS = 'MySQL connection details are missing for this project';

function given(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

function portOf(value: unknown): number {
  const port = typeof value === 'string' ? Number(value) : value;
  return typeof port === 'number' && Number.isInteger(port) && port > 0 ? port : 3306;
}

/**
 * Host, port, user and database of a MySQL project: from the loaded project, else from the
 * project's row. The password column is not asked for: the backend keeps it sealed and
 * `mysql-proxy` takes it from there by `project_id`.
 */
export async function resolveMysqlDetails(
  projectId: string,
  project?: MysqlProjectFields | null,
  signal?: AbortSignal,
): Promise<MysqlDetails> {
  let source: MysqlProjectFields = project ?? {};
  if (!given(source.mysql_host) || !given(source.mysql_user) || !given(source.mysql_database)) {
    let query = backend
      .from('projects')
      .select('mysql_host,mysql_port,mysql_user,mysql_database')
      .eq('id', projectId);
    if (signal) query = query.abortSignal(signal);
    const { data, error } = await query.maybeSingle();
    if (error) throw error;
    if (!data) throw new Error('Project not found');
    source = { ...(data as MysqlProjectFields), mysql_password: source.mysql_password };
  }
  if (!given(source.mysql_host) || !given(source.mysql_user) || !given(source.mysql_database)) {
    throw new Error(MISSING_DETAILS);
  }
  return {
    host: source.mysql_host,
    port: portOf(source.mysql_port),
    user: source.mysql_user,
    password: source.mysql_password ?? '',
    database: source.mysql_database,
  };
}

/**
 * A `mysql-proxy` call for a project's rows (`get_table_info`, `get_rows`, `insert_row`,
 * `update_row`): the details, the project id and the action's fields. An `error` text in the
 * answer fails it.
 */
export async function callMysqlProxy<T = Json>(
  projectId: string,
  details: MysqlDetails,
  action: string,
  fields: Json = {},
  signal?: AbortSignal,
): Promise<T> {
  const answer = await callService<T>(
    'mysql-proxy',
    { action, project_id: projectId, ...details, ...withoutEmpty(fields) },
    { signal },
  );
  return failOnErrorText(answer);
}
