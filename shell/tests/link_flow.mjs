// Manual check of the whole desktop path of a reset link, with a real server and a shell whose
// embedded interface was built for that server (the smoke test cannot: it owns no build settings):
// the link's redirect goes to varnel://localhost/create-new-password#…, a second shell hands it to
// the running one, whose page takes the session and sets the new password.
//   node link_flow.mjs <varnel> <backend URL> <publishable key> <server log>
// Run under `dbus-run-session -- xvfb-run -a` like run_smoke.sh; docs/shell.md shows the setup.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { WebDriver, freePort, sleep } from './webdriver.mjs';

const [binary, backend, key, serverLog] = process.argv.slice(2);
const home = mkdtempSync(path.join(tmpdir(), 'varnel-link-'));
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

function post(route, body) {
  return fetch(`${backend}${route}`, {
    method: 'POST',
    headers: { apikey: key, 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
}

// The mail number `index` to `email` in the server's log.
async function mail(email, index) {
  for (let i = 0; i < 100; i++) {
    const lines = readFileSync(serverLog, 'utf8').split('\n');
    const line = lines.filter((l) => l.includes(`[mail] to=${email} `))[index];
    if (line) return line;
    await sleep(100);
  }
  throw new Error(`no mail ${index + 1} to ${email}`);
}

async function main() {
  const email = `link-flow-${Date.now()}@example.com`;
  assert.ok((await post('/auth/v1/signup', { email, password: 'old password 1', data: {} })).ok);
  const code = /code=(\d{6})/.exec(await mail(email, 0))[1];
  assert.ok((await post('/auth/v1/verify', { type: 'signup', email, token: code })).ok);
  const back = encodeURIComponent('varnel://localhost/create-new-password');
  assert.ok((await post(`/auth/v1/recover?redirect_to=${back}`, { email })).ok);
  const link = /link=(\S+)/.exec(await mail(email, 1))[1];
  const location = (await fetch(link, { redirect: 'manual' })).headers.get('location');
  assert.match(location, /^varnel:\/\/localhost\/create-new-password#access_token=/);
  console.log('ok - the link redirects to the app with the session');

  const driver = new WebDriver(await freePort(), env);
  await driver.ready();
  try {
    const window = await driver.newSession(binary, ['--automation']);
    await window.waitFor(`return document.readyState === 'complete'`);
    const exit = await new Promise((resolve) =>
      spawn(binary, [location], { env, stdio: 'inherit' }).on('exit', resolve),
    );
    assert.equal(exit, 0);
    let state;
    for (let i = 0; i < 200; i++) {
      try {
        state = await window.execute(
          `return [location.pathname, location.hash, !!document.getElementById('new-password')]`,
        );
      } catch (error) {
        state = String(error);
      }
      if (Array.isArray(state) && state[2]) break;
      await sleep(100);
    }
    assert.deepEqual(state, ['/create-new-password', '', true]);
    console.log('ok - the running window shows the new-password form; the tokens left the address');

    await window.execute(`
      const set = (id, value) => {
        const input = document.getElementById(id);
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      };
      set('new-password', 'new password 2');
      set('confirm-password', 'new password 2');
      [...document.querySelectorAll('button')].find((b) => b.textContent === 'Reset Password').click();`);
    await window.waitFor(`return location.pathname === '/login'`, 20000);
    const signIn = await post('/auth/v1/token?grant_type=password', {
      email,
      password: 'new password 2',
    });
    assert.equal(signIn.status, 200);
    console.log('ok - the new password signs in');
    await window.end();
  } finally {
    await driver.stop();
  }
}

main().then(
  () => rmSync(home, { recursive: true, force: true }),
  (error) => {
    console.error(`not ok - ${error.stack ?? error}`);
    rmSync(home, { recursive: true, force: true });
    process.exit(1);
  },
);
