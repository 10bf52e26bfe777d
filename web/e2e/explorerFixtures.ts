import { execFileSync } from 'node:child_process';
import { dirname, resolve } from 'node:path';
import { callFunction, type StoredSession } from './accounts';

// Demo databases for the explorer tests, built by the backend's fixture program (users, orders,
// events, a view, a table with hostile names and, unless small, a million-row table).

const webDir = resolve(import.meta.dirname, '..');

function fixtureProgram(): string {
  if (process.env.VARNEL_FIXTURE_DB_BIN) return resolve(webDir, process.env.VARNEL_FIXTURE_DB_BIN);
  const server = resolve(webDir, process.env.VARNEL_SERVER_BIN ?? '../build/server/varnel-server');
  return resolve(dirname(server), 'varnel-fixture-db');
}

export function requiredUrl(name: 'VARNEL_TEST_PG_URL' | 'VARNEL_TEST_MYSQL_URL'): URL {
  const value = process.env[name];
  if (!value) {
    throw new Error(
      `${name} is not set: run \`scripts/services start; eval "$(scripts/services env)"\``,
    );
  }
  return new URL(value);
}

/** The test server's address with another database name. */
export function withDatabase(server: URL, database: string): string {
  const url = new URL(server.toString());
  url.pathname = `/${database}`;
  return url.toString();
}

export function buildFixture(url: string, options: { small?: boolean; rows?: number } = {}) {
  const args = [
    ...(options.small ? ['--small'] : []),
    ...(options.rows ? ['--rows', String(options.rows)] : []),
    url,
  ];
  execFileSync(fixtureProgram(), args, { stdio: 'pipe', timeout: 300_000 });
}

export function dropPostgresDatabase(server: URL, database: string) {
  execFileSync(
    'psql',
    [server.toString(), '-q', '-c', `DROP DATABASE IF EXISTS "${database}" WITH (FORCE)`],
    {
      stdio: 'pipe',
    },
  );
}

export function dropMysqlDatabase(server: URL, database: string) {
  execFileSync(
    'mariadb',
    [
      '--protocol=tcp',
      `-h${server.hostname}`,
      `-P${server.port || '3306'}`,
      `-u${decodeURIComponent(server.username)}`,
      '-e',
      `DROP DATABASE IF EXISTS \`${database}\``,
    ],
    { stdio: 'pipe', env: { ...process.env, MYSQL_PWD: decodeURIComponent(server.password) } },
  );
}

/** A MySQL project, created through the same call as the add-project wizard. */
export async function createMysqlProject(
  session: StoredSession,
  name: string,
  server: URL,
  database: string,
): Promise<string> {
  const answer = await callFunction(session, 'project-secure', {
    action: 'create-project',
    payload: {
      name,
      db_provider: 'mysql',
      db_type: 'mysql',
      workspace_id: null,
      theme_color: 'green',
      credentials: {
        mysql_host: server.hostname,
        mysql_port: Number(server.port || 3306),
        mysql_user: decodeURIComponent(server.username),
        mysql_password: decodeURIComponent(server.password),
        mysql_database: database,
      },
    },
  });
  const project = Array.isArray(answer.project) ? answer.project[0] : answer.project;
  const id = (project as { id?: unknown } | undefined)?.id;
  if (typeof id !== 'string') throw new Error(`no project id in ${JSON.stringify(answer)}`);
  return id;
}
