import { spawn, type ChildProcess } from 'node:child_process';
import { createWriteStream, existsSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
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
    /** The protocol fakes the server is pointed at, seeded from e2e/fixtures/protocol-fakes.json. */
    fakes: ProtocolFakes;
  }
}

export interface ProtocolFakes {
  mongodbUri: string;
  firebase: { projectId: string; serviceAccount: Record<string, unknown> };
  supabase: { url: string; anonKey: string; serviceRoleKey: string; managementToken: string };
}

/** The runner's ready line. */
interface FakesReady {
  mongodb: { uri: string };
  firebase: {
    project_id: string;
    service_account: Record<string, unknown>;
    token_url: string;
    firestore_url: string;
    identity_toolkit_url: string;
  };
  supabase: {
    url: string;
    management_url: string;
    anon_key: string;
    service_role_key: string;
    management_token: string;
  };
}

const webDir = resolve(import.meta.dirname, '..');
const serverBinary = resolve(
  webDir,
  process.env.VARNEL_SERVER_BIN ?? '../build/server/varnel-server',
);
const fakesBinary = process.env.VARNEL_PROTOCOL_FAKES_BIN
  ? resolve(webDir, process.env.VARNEL_PROTOCOL_FAKES_BIN)
  : resolve(dirname(serverBinary), 'varnel-protocol-fakes');
const fakesFixture = join(webDir, 'e2e/fixtures/protocol-fakes.json');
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

/** Starts the fakes runner and reads its one ready line; it runs until its stdin closes. */
async function startFakes(logFile: string): Promise<{ child: ChildProcess; ready: FakesReady }> {
  const log = createWriteStream(logFile);
  const child = spawn(fakesBinary, [fakesFixture], {
    cwd: webDir,
    env: environment({}),
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  child.stderr?.pipe(log);
  const lines = createInterface({ input: child.stdout! });
  try {
    const line = await new Promise<string>((resolveLine, reject) => {
      const timer = setTimeout(
        () => reject(new Error('varnel-protocol-fakes: no ready line in 60 s')),
        60_000,
      );
      const settle = () => clearTimeout(timer);
      lines.once('line', (l) => {
        settle();
        resolveLine(l);
      });
      child.once('error', (e) => {
        settle();
        reject(e);
      });
      child.once('close', (code) => {
        settle();
        reject(new Error(`varnel-protocol-fakes exited (${code})`));
      });
    });
    // Anything printed later goes to the log, so the pipe never fills.
    lines.on('line', (l) => log.write(`${l}\n`));
    return { child, ready: JSON.parse(line) as FakesReady };
  } catch (error) {
    child.kill('SIGKILL');
    const text = existsSync(logFile) ? await readFile(logFile, 'utf8') : '';
    throw new Error(`${(error as Error).message}\n${text.slice(-4000)}`, { cause: error });
  }
}

/** Closing stdin is the runner's stop request; a signal if it does not listen. */
async function stopFakes(child: ChildProcess | undefined) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const closed = new Promise((r) => child.on('close', r));
  child.stdin?.end();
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
  if (!existsSync(fakesBinary)) {
    throw new Error(
      `varnel-protocol-fakes not found at ${fakesBinary}: build it first (scripts/build), ` +
        'or point VARNEL_PROTOCOL_FAKES_BIN at a built binary.',
    );
  }

  const work = await mkdtemp(join(tmpdir(), 'varnel-e2e-'));
  const dataDir = join(work, 'data');
  const artifactsDir = join(webDir, 'test-results', 'e2e');
  let server: ChildProcess | undefined;
  let preview: ChildProcess | undefined;
  let fakes: ChildProcess | undefined;

  const teardown = async () => {
    await stop(preview);
    await stop(server);
    await stopFakes(fakes);
    await rm(work, { recursive: true, force: true });
  };

  try {
    const [serverPort, appPort] = [await freePort(), await freePort()];
    const backendUrl = `http://127.0.0.1:${serverPort}`;
    const appUrl = `http://127.0.0.1:${appPort}`;

    const started = await startFakes(join(work, 'fakes.log'));
    fakes = started.child;
    const { ready } = started;

    const serverLog = join(work, 'server.log');
    server = start(
      serverBinary,
      [],
      // A fresh SQLite store, mail to the log, the built-in AI engine, the hosted platforms' fakes.
      environment({
        VARNEL_LISTEN: `127.0.0.1:${serverPort}`,
        VARNEL_DATA_DIR: dataDir,
        VARNEL_ALLOWED_ORIGINS: `${appUrl},http://localhost:${appPort}`,
        VARNEL_FIREBASE_TOKEN_URL: ready.firebase.token_url,
        VARNEL_FIRESTORE_URL: ready.firebase.firestore_url,
        VARNEL_IDENTITY_TOOLKIT_URL: ready.firebase.identity_toolkit_url,
        VARNEL_SUPABASE_MANAGEMENT_URL: ready.supabase.management_url,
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
    project.provide('fakes', {
      mongodbUri: ready.mongodb.uri,
      firebase: {
        projectId: ready.firebase.project_id,
        serviceAccount: ready.firebase.service_account,
      },
      supabase: {
        url: ready.supabase.url,
        anonKey: ready.supabase.anon_key,
        serviceRoleKey: ready.supabase.service_role_key,
        managementToken: ready.supabase.management_token,
      },
    });
  } catch (error) {
    await teardown();
    throw error;
  }

  return teardown;
}
