// Smoke test of the real shell: starts it through WebKitWebDriver under Xvfb (see run_smoke.sh)
// and checks what a person would see and what the interface relies on.
//   node smoke_test.mjs <path to varnel>
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { WebDriver, alive, descendants, freePort, processName, sleep } from './webdriver.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/shell/varnel');
const home = mkdtempSync(path.join(tmpdir(), 'varnel-smoke-'));
const env = {
  ...process.env,
  HOME: home,
  XDG_DATA_HOME: path.join(home, 'data'),
  XDG_CACHE_HOME: path.join(home, 'cache'),
  XDG_CONFIG_HOME: path.join(home, 'config'),
  XDG_RUNTIME_DIR: path.join(home, 'run'),
  NO_AT_BRIDGE: '1',
};
mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
const handoverSocket = path.join(env.XDG_RUNTIME_DIR, 'com.varnel.app', 'instance.sock');
const ENTRY_TITLE = 'Varnel | Unified Database Platform';

let driver;
const checks = [];
async function check(name, body) {
  const started = Date.now();
  await body();
  checks.push(name);
  console.log(`ok - ${name} (${Date.now() - started} ms)`);
}

// A server outside connect-src that would answer anyone (CORS open): only the policy can stop
// the page from reaching it.
function startOutsideServer() {
  const server = http.createServer((req, res) => {
    server.hits += 1;
    res.writeHead(200, {
      'access-control-allow-origin': '*',
      'content-type': 'text/plain',
    });
    res.end('reached');
  });
  server.hits = 0;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Counts connections to an https address without completing a handshake: enough to see whether
// the shell let a load start.
function startConnectionCounter() {
  const server = net.createServer((socket) => {
    server.hits += 1;
    socket.destroy();
  });
  server.hits = 0;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The entry page's style sheet applies (the interface's base styles set the body margin to 0)
// and its module is served as a script. Whether the interface then renders depends on its build
// settings, which this test does not own.
async function interfaceLoaded(session) {
  await session.waitFor(`return getComputedStyle(document.body).marginTop === '0px'`);
  const loaded = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const script = document.querySelector('script[type=module]');
    const root = document.getElementById('root');
    if (!script || !root) return done('missing #root or the module script');
    fetch(script.src).then((r) => done({ type: r.headers.get('content-type'), rendered: root.childElementCount > 0 }),
                           (e) => done(String(e)));`);
  assert.equal(loaded.type, 'text/javascript', JSON.stringify(loaded));
  console.log(
    `     interface ${loaded.rendered ? 'rendered into #root' : 'loaded (nothing rendered)'}`,
  );
}

async function shellProcess() {
  for (let i = 0; i < 50; i++) {
    const pid = descendants(driver.process.pid).find((p) => processName(p) === 'varnel');
    if (pid) return pid;
    await sleep(100);
  }
  throw new Error('the shell process was not found under WebKitWebDriver');
}

// Runs the shell the way the desktop does for a varnel:// link; resolves with its exit code.
function launchLink(address) {
  return new Promise((resolve, reject) => {
    // As a desktop launcher does: with a startup id, which the running window takes over.
    const launched = { ...env, DESKTOP_STARTUP_ID: `varnel-smoke_TIME${Date.now() % 100000}` };
    const child = spawn(binary, [address], {
      env: launched,
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error('the second shell did not exit: it opened a window of its own?'));
    }, 30000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

// Waits for a navigation that the page did not start; scripts may fail while it is under way.
async function waitForPath(session, pathname) {
  let last;
  for (const until = Date.now() + 20000; Date.now() < until; await sleep(100)) {
    try {
      last = await session.execute(`return location.pathname`);
      if (last === pathname) return;
    } catch (error) {
      last = String(error);
    }
  }
  throw new Error(`the window did not reach ${pathname} (last: ${last})`);
}

// The address the document was loaded from. Once the interface runs, its sign-in gate may already
// have moved the address on (a visitor without a session goes to the sign-in page), so this asks
// the navigation entry rather than location.
async function loadedAddress(session) {
  const address = await session.execute(`return performance.getEntriesByType('navigation')[0].name`);
  return address.replace(/#.*$/, '');
}

// Speaks the hand-over protocol directly; resolves with the answer line.
function rawHandover(line) {
  return new Promise((resolve, reject) => {
    let answer = '';
    const socket = net.createConnection(handoverSocket, () => socket.write(line + '\n'));
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => (answer += chunk));
    socket.on('end', () => resolve(answer));
    socket.on('error', reject);
  });
}

async function main() {
  driver = new WebDriver(await freePort(), env);
  await driver.ready();
  const outside = await startOutsideServer();
  const token = randomUUID();

  // First run.
  const first = await driver.newSession(binary, ['--automation']);
  const firstPid = await shellProcess();

  await check('the entry page loads with its script module and style sheet', async () => {
    await first.waitFor(`return document.readyState === 'complete'`);
    assert.equal(await first.title(), ENTRY_TITLE);
    assert.equal(await loadedAddress(first), 'varnel://localhost/');
    // Reset links return here: the interface names this origin as their return address.
    assert.equal(await first.execute(`return location.origin`), 'varnel://localhost');
    await interfaceLoaded(first);
  });

  await check('the window is 1280 x 800', async () => {
    const rect = await first.windowRect();
    assert.deepEqual([rect.width, rect.height], [1280, 800]);
    assert.deepEqual(await first.execute(`return [innerWidth, innerHeight]`), [1280, 800]);
  });

  await check('HTML carries the policy; other files do not', async () => {
    const headers = await first.executeAsync(`
      const done = arguments[arguments.length - 1];
      Promise.all(['/', '/robots.txt'].map((p) => fetch(p).then((r) => r.headers.get('content-security-policy'))))
        .then(done, (e) => done(String(e)));`);
    assert.ok(Array.isArray(headers), String(headers));
    assert.match(headers[0], /^default-src 'self'; connect-src 'self' /);
    assert.equal(headers[1], null);
  });

  await check('the policy refuses connections outside connect-src', async () => {
    const outcome = await first.executeAsync(
      `
      const [url, done] = [arguments[0], arguments[arguments.length - 1]];
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      fetch(url).then(
        (r) => done({ reached: true, status: r.status }),
        (e) => setTimeout(() => done({ reached: false, reason: String(e), violations }), 200));`,
      `http://127.0.0.1:${outside.address().port}/`,
    );
    assert.equal(outcome.reached, false, JSON.stringify(outcome));
    assert.ok(
      outcome.violations.some((d) => d.startsWith('connect-src')),
      JSON.stringify(outcome),
    );
    assert.equal(outside.hits, 0);
    // The same origin stays reachable.
    const robots = await first.executeAsync(`
      const done = arguments[arguments.length - 1];
      fetch('/robots.txt').then((r) => r.text()).then(done, (e) => done(String(e)));`);
    assert.match(robots, /^User-agent: Googlebot/);
  });

  await check('a preview frame loads an https address; the window stays on the app', async () => {
    const counter = await startConnectionCounter();
    const address = `https://127.0.0.1:${counter.address().port}`;
    try {
      await first.execute(
        `const frame = document.createElement('iframe');
        frame.src = arguments[0] + '/report.pdf';
        document.body.appendChild(frame);`,
        address,
      );
      for (const until = Date.now() + 10000; counter.hits === 0 && Date.now() < until; ) {
        await sleep(100);
      }
      assert.ok(counter.hits > 0, 'the frame never reached its address');
      // A script may not take the window itself off the app, nor leave an error page there.
      await first.execute(`location.href = arguments[0] + '/away'`, address);
      await sleep(1500);
      assert.equal(await first.execute(`return location.origin`), 'varnel://localhost');
      assert.equal(await first.title(), ENTRY_TITLE);
    } finally {
      counter.close();
    }
  });

  await check('the embedded pictures decode at their sizes', async () => {
    const sizes = await first.executeAsync(`
      const done = arguments[arguments.length - 1];
      const names = ['favicon.png', 'varnel-logo.png', 'varnel-auth-bg.png', 'supabase.png',
        'neon.png', 'firebase.png', 'mongo.jpg', 'msql.png', 'placeholder.svg'];
      Promise.all(names.map((n) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(n + ' ' + img.naturalWidth + 'x' + img.naturalHeight);
        img.onerror = () => resolve(n + ' failed');
        img.src = '/' + n;
      }))).then(done);`);
    assert.deepEqual(sizes, [
      'favicon.png 107x104',
      'varnel-logo.png 507x169',
      'varnel-auth-bg.png 720x720',
      'supabase.png 225x225',
      'neon.png 225x225',
      'firebase.png 180x180',
      'mongo.jpg 219x230',
      'msql.png 225x225',
      'placeholder.svg 1200x1200',
    ]);
  });

  await check('the page has no native command channel', async () => {
    const refused = await first.execute(`
      return ['varnel', 'invoke', 'ipc'].map((name) => {
        try { window.webkit.messageHandlers[name].postMessage({ cmd: 'x' }); return 'sent'; }
        catch (e) { return 'refused'; }
      });`);
    assert.deepEqual(refused, ['refused', 'refused', 'refused']);
  });

  await check('zoom shortcuts leave the page size alone', async () => {
    for (const key of ['=', '+', '-', '0']) await first.keys('\uE009', key);
    await sleep(300);
    assert.deepEqual(await first.execute(`return [innerWidth, innerHeight]`), [1280, 800]);
  });

  await check('a route path reloads into the entry page', async () => {
    await first.navigate('varnel://localhost/settings/profile');
    assert.equal(await first.title(), ENTRY_TITLE);
    assert.equal(await loadedAddress(first), 'varnel://localhost/settings/profile');
    await interfaceLoaded(first);
  });

  await check('local storage is written in the first run', async () => {
    await first.execute(`localStorage.setItem('varnel-smoke', arguments[0])`, token);
    assert.equal(await first.execute(`return localStorage.getItem('varnel-smoke')`), token);
  });

  await check('ending the session closes the window and ends the process', async () => {
    await first.end();
    for (let i = 0; i < 100 && alive(firstPid); i++) await sleep(100);
    assert.equal(alive(firstPid), false, 'the shell is still running after its window closed');
    // Web data lives in the user's data folder under the application id.
    assert.ok(readdirSync(path.join(env.XDG_DATA_HOME, 'com.varnel.app')).length > 0);
  });

  // Second run, opened on an app address given on the command line.
  const second = await driver.newSession(binary, [
    '--automation',
    'varnel://localhost/settings/profile#refresh_token=secret-in-argv',
  ]);
  const secondPid = await shellProcess();
  await check('a varnel://localhost/ address on the command line opens that path', async () => {
    await second.waitFor(`return document.readyState === 'complete'`);
    assert.equal(await loadedAddress(second), 'varnel://localhost/settings/profile');
    assert.equal(await second.title(), ENTRY_TITLE);
  });

  await check('the tokens of a link are not left in the process list', async () => {
    const cmdline = readFileSync(`/proc/${secondPid}/cmdline`, 'utf8');
    assert.match(cmdline, /varnel:\/\/localhost\/settings\/profile/);
    assert.doesNotMatch(cmdline, /secret-in-argv/);
  });

  await check('local storage from the first run is still there', async () => {
    assert.equal(await second.execute(`return localStorage.getItem('varnel-smoke')`), token);
  });

  await check('a later shell hands its address to the running one and exits', async () => {
    const code = await launchLink('varnel://localhost/create-new-password#type=recovery');
    assert.equal(code, 0);
    await waitForPath(second, '/create-new-password');
    assert.equal(await second.title(), ENTRY_TITLE);
  });

  await check('the hand-over socket is private and takes only app addresses', async () => {
    assert.equal(statSync(path.dirname(handoverSocket)).mode & 0o777, 0o700);
    assert.equal(statSync(handoverSocket).mode & 0o777, 0o600);
    for (const line of ['https://evil.example/', 'file:///etc/passwd', 'varnel://evil/x']) {
      assert.equal(await rawHandover(line), 'refused\n', line);
    }
    assert.equal(await rawHandover('varnel://localhost/reset-password'), 'ok\n');
    await waitForPath(second, '/reset-password');
  });
  await second.end();
  outside.close();
}

const deadline = setTimeout(() => {
  console.error('smoke test: overall time limit reached');
  finish(1);
}, 180000);

async function finish(code) {
  clearTimeout(deadline);
  try {
    if (driver) await driver.stop();
  } finally {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    process.exit(code);
  }
}

main().then(
  () => {
    console.log(`smoke test: ${checks.length} checks passed`);
    return finish(0);
  },
  (error) => {
    console.error(`not ok - ${error.stack ?? error}`);
    return finish(1);
  },
);
