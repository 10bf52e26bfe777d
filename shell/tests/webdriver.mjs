// A minimal WebDriver client and process helpers for driving the shell through WebKitWebDriver.
// Node's standard library only.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import net from 'node:net';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Every process below `pid`, deepest last.
export function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // the process ended while we looked
    }
  }
  const out = [];
  const walk = (p) => {
    for (const c of children.get(p) ?? []) {
      out.push(c);
      walk(c);
    }
  };
  walk(pid);
  return out;
}

export function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');
  } catch {
    return false;
  }
}

export class WebDriver {
  constructor(port, env) {
    this.port = port;
    this.base = `http://127.0.0.1:${port}`;
    this.process = spawn('WebKitWebDriver', [`--port=${port}`], {
      env,
      stdio: ['ignore', 'inherit', 'inherit'],
    });
  }

  async ready(timeoutMs = 20000) {
    const until = Date.now() + timeoutMs;
    while (Date.now() < until) {
      try {
        const res = await fetch(`${this.base}/status`, {
          signal: AbortSignal.timeout(2000),
        });
        if (res.ok && (await res.json()).value?.ready) return;
      } catch {
        // not listening yet
      }
      await sleep(100);
    }
    throw new Error('WebKitWebDriver did not become ready');
  }

  async request(method, path, body) {
    const res = await fetch(`${this.base}${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60000),
    });
    const json = await res.json();
    if (!res.ok || json.value?.error) {
      throw new Error(`${method} ${path}: ${json.value?.error} ${json.value?.message ?? ''}`);
    }
    return json.value;
  }

  // Starts the shell as a new session's browser.
  async newSession(binary, args) {
    const value = await this.request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary, args },
          timeouts: { script: 20000, pageLoad: 30000 },
        },
      },
    });
    return new Session(this, value.sessionId);
  }

  // Ends every process this driver started, then the driver.
  async stop() {
    const started = descendants(this.process.pid).reverse();
    for (const pid of started) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    for (let i = 0; i < 50 && started.some(alive); i++) await sleep(100);
    if (this.process.exitCode === null) {
      this.process.kill('SIGTERM');
      await Promise.race([new Promise((r) => this.process.once('exit', r)), sleep(3000)]);
      if (this.process.exitCode === null) this.process.kill('SIGKILL');
    }
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  call(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  title() {
    return this.call('GET', '/title');
  }

  navigate(url) {
    return this.call('POST', '/url', { url });
  }

  execute(script, ...args) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  executeAsync(script, ...args) {
    return this.call('POST', '/execute/async', { script, args });
  }

  windowRect() {
    return this.call('GET', '/window/rect');
  }

  keys(...sequence) {
    const actions = [];
    for (const key of sequence) actions.push({ type: 'keyDown', value: key });
    for (const key of [...sequence].reverse()) actions.push({ type: 'keyUp', value: key });
    return this.call('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions }],
    });
  }

  // Waits until `script` returns a truthy value; returns it.
  async waitFor(script, timeoutMs = 15000) {
    const until = Date.now() + timeoutMs;
    let last;
    while (Date.now() < until) {
      last = await this.execute(script);
      if (last) return last;
      await sleep(100);
    }
    throw new Error(`timed out waiting for: ${script} (last: ${JSON.stringify(last)})`);
  }

  end() {
    return this.driver.request('DELETE', `/session/${this.id}`);
  }
}
