import { spawn, type ChildProcess } from 'node:child_process';
import { createWriteStream, existsSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    /** Origin of the built interface, e.g. http://127.0.0.1:41234 */
    appUrl: string;
    /** The backend the interface was built against. */
    backendUrl: string;
    publishableKey: string;
    /** Folder for screenshots and other artefacts of a run. */
    artifactsDir: string;
    /** The server's log, where it writes outgoing mail ("[mail] to=… code=…"). */
    serverLog: string;
  }
}

const webDir = resolve(import.meta.dirname, '..');
const serverBinary = resolve(
  webDir,
  process.env.VARNEL_SERVER_BIN ?? '../build/server/varnel-server',
);
const vite = join(webDir, 'node_modules/vite/bin/vite.js');
// Each checkout user may pick their own folder, so parallel runs never overwrite each other's build.
const outDir = process.env.VARNEL_E2E_OUT_DIR ?? 'dist-e2e';

async function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() =>
        typeof address === 'object' && address
          ? resolvePort(address.port)
          : reject(new Error('no port')),
      );
    });
  });
}

async function waitFor(url: string, what: string, child: ChildProcess, logFile: string) {
  const deadline = Date.now() + 60_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) break;
    try {
      const response = await fetch(url);
      if (response.ok) return;
    } catch {
      // not up yet
    }
    await new Promise((r) => setTimeout(r, 150));
  }
  const log = existsSync(logFile) ? (await readFile(logFile, 'utf8')).slice(-4000) : '';
  throw new Error(`${what} did not come up at ${url} (exit code ${child.exitCode}).\n${log}`);
}

function start(command: string, args: string[], env: NodeJS.ProcessEnv, logFile: string) {
  const log = createWriteStream(logFile);
  const child = spawn(command, args, { cwd: webDir, env });
  child.stdout?.pipe(log);
  child.stderr?.pipe(log);
  return child;
}

/** The parent's environment without its own server settings, plus `extra`. */
function environment(extra: NodeJS.ProcessEnv): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const [key, value] of Object.entries(process.env)) {
    if (!key.startsWith('VARNEL_') && !key.startsWith('VITE_')) env[key] = value;
  }
  return { ...env, ...extra };
}

async function run(command: string, args: string[], env: NodeJS.ProcessEnv, logFile: string) {
  const child = start(command, args, env, logFile);
  const code: number = await new Promise((r) => child.on('close', (c) => r(c ?? 1)));
  if (code !== 0) {
    throw new Error(
      `${command} ${args.join(' ')} failed (${code}):\n${await readFile(logFile, 'utf8')}`,
    );
  }
}

async function stop(child: ChildProcess | undefined) {
  if (!child || child.exitCode !== null) return;
  const closed = new Promise((r) => child.on('close', r));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await closed;
  clearTimeout(timer);
}

function parseEnvFile(text: string): Record<string, string> {
  const values: Record<string, string> = {};
  for (const line of text.split('\n')) {
    const match = /^\s*([A-Z0-9_]+)\s*=\s*(.*?)\s*$/.exec(line);
    if (match) values[match[1]] = match[2].replace(/^(['"])(.*)\1$/, '$2');
  }
  return values;
}

export default async function setup(project: TestProject) {
  if (!existsSync(serverBinary)) {
    throw new Error(
      `varnel-server not found at ${serverBinary}: build it first (scripts/build), ` +
        'or point VARNEL_SERVER_BIN at a built binary.',
    );
  }

  const work = await mkdtemp(join(tmpdir(), 'varnel-e2e-'));
  const dataDir = join(work, 'data');
  const artifactsDir = join(webDir, 'test-results', 'e2e');
  let server: ChildProcess | undefined;
  let preview: ChildProcess | undefined;

  const teardown = async () => {
    await stop(preview);
    await stop(server);
    await rm(work, { recursive: true, force: true });
  };

  try {
    const [serverPort, appPort] = [await freePort(), await freePort()];
    const backendUrl = `http://127.0.0.1:${serverPort}`;
    const appUrl = `http://127.0.0.1:${appPort}`;

    const serverLog = join(work, 'server.log');
    server = start(
      serverBinary,
      [],
      // A fresh SQLite store, mail to the log, the built-in AI engine.
      environment({
        VARNEL_LISTEN: `127.0.0.1:${serverPort}`,
        VARNEL_DATA_DIR: dataDir,
        VARNEL_ALLOWED_ORIGINS: `${appUrl},http://localhost:${appPort}`,
      }),
      serverLog,
    );
    await waitFor(`${backendUrl}/health`, 'varnel-server', server, serverLog);

    const settings = parseEnvFile(await readFile(join(dataDir, 'web.env'), 'utf8'));
    const publishableKey = settings.VITE_PUBLISHABLE_KEY;
    if (!publishableKey) throw new Error(`no VITE_PUBLISHABLE_KEY in ${dataDir}/web.env`);

    // The e2e build is its own folder, so it never replaces the shell's embedded build, and a
    // build or preview of web/ running elsewhere need not block it (hence --bypass-lock).
    // NODE_ENV is set explicitly: Vitest's "test" would otherwise reach the build and bundle
    // React's development build, which is not what the window runs and is several times slower.
    await run(
      process.execPath,
      [vite, 'build', '--outDir', outDir, '--emptyOutDir', '--logLevel', 'warn', '--bypass-lock'],
      environment({
        NODE_ENV: 'production',
        VITE_BACKEND_URL: backendUrl,
        VITE_PUBLISHABLE_KEY: publishableKey,
      }),
      join(work, 'build.log'),
    );

    const previewLog = join(work, 'preview.log');
    preview = start(
      process.execPath,
      [
        vite,
        'preview',
        '--outDir',
        outDir,
        '--host',
        '127.0.0.1',
        '--port',
        String(appPort),
        '--strictPort',
        '--bypass-lock',
      ],
      environment({}),
      previewLog,
    );
    await waitFor(`${appUrl}/`, 'vite preview', preview, previewLog);

    project.provide('appUrl', appUrl);
    project.provide('backendUrl', backendUrl);
    project.provide('publishableKey', publishableKey);
    project.provide('artifactsDir', artifactsDir);
    project.provide('serverLog', serverLog);
  } catch (error) {
    await teardown();
    throw error;
  }

  return teardown;
}
