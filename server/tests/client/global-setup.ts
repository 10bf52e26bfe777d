// Starts varnel-server once per store — SQLite always, PostgreSQL when VARNEL_TEST_PG_URL names
// the test server (a fresh database, dropped at the end) — and hands the tests their addresses.
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { mkdtempSync, openSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { TestProject } from 'vitest/node';
import type { ServerInfo } from './servers';

declare module 'vitest' {
  export interface ProvidedContext {
    servers: ServerInfo[];
  }
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const address = probe.address();
      probe.close(() => resolve(typeof address === 'object' && address ? address.port : 0));
    });
  });
}

async function waitHealthy(url: string, child: ChildProcess, logPath: string): Promise<void> {
  const deadline = Date.now() + 60_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) break;
    try {
      if ((await fetch(`${url}/health`)).ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(
    `varnel-server at ${url} did not become healthy:\n${readFileSync(logPath, 'utf8')}`,
  );
}

export default async function setup(project: TestProject) {
  const binary = process.env.VARNEL_SERVER_BINARY;
  if (!binary)
    throw new Error('VARNEL_SERVER_BINARY must name the varnel-server program (see ./run)');
  const root = mkdtempSync(join(tmpdir(), 'varnel-client-'));
  const children: ChildProcess[] = [];
  const servers: ServerInfo[] = [];
  const pgAdmin = process.env.VARNEL_TEST_PG_URL;
  const pgDatabase = `varnel_client_${process.pid}`;

  const dialects: Array<ServerInfo['dialect']> = ['sqlite'];
  if (pgAdmin) {
    execFileSync('psql', [pgAdmin, '-qc', `CREATE DATABASE ${pgDatabase}`]);
    dialects.push('postgres');
  }
  for (const dialect of dialects) {
    const port = await freePort();
    const dataDir = join(root, dialect);
    const logPath = join(root, `${dialect}.log`);
    const env: NodeJS.ProcessEnv = {};
    for (const [k, v] of Object.entries(process.env)) if (!k.startsWith('VARNEL_')) env[k] = v;
    Object.assign(env, {
      VARNEL_LISTEN: `127.0.0.1:${port}`,
      VARNEL_DATA_DIR: dataDir,
      VARNEL_LOG_LEVEL: 'info',
      VARNEL_DATABASE_URL:
        dialect === 'postgres' ? pgAdmin!.replace(/\/[^/?]*(\?|$)/, `/${pgDatabase}$1`) : '',
    });
    const log = openSync(logPath, 'a');
    const child = spawn(binary, [], { env, stdio: ['ignore', log, log] });
    children.push(child);
    const url = `http://127.0.0.1:${port}`;
    await waitHealthy(url, child, logPath);
    const key = readFileSync(join(dataDir, 'publishable-key'), 'utf8').trim();
    servers.push({ dialect, url, key, logPath });
  }
  project.provide('servers', servers);

  return async () => {
    await Promise.all(
      children.map(
        (child) =>
          new Promise<void>((resolve) => {
            if (child.exitCode !== null) return resolve();
            child.once('exit', () => resolve());
            child.kill('SIGTERM');
          }),
      ),
    );
    if (pgAdmin)
      execFileSync('psql', [pgAdmin, '-qc', `DROP DATABASE IF EXISTS ${pgDatabase} WITH (FORCE)`]);
    rmSync(root, { recursive: true, force: true });
  };
}
