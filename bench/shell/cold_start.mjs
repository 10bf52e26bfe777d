// Shell cold start: time from process start to the page's first contentful paint (or, when the
// page paints nothing contentful, to its load event), when the entry page arrived, resident memory once loaded for the shell and the engine's processes, and
// the size of the entry JavaScript the window fetches before its first page (the entry module
// and the modules it preloads, gzip at zlib's default level). Runs the real shell through
// WebKitWebDriver; run it under Xvfb (bench/run-shell does).
//   node cold_start.mjs <path to varnel> [runs]
import { execSync } from 'node:child_process';
import { gzipSync } from 'node:zlib';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  WebDriver,
  descendants,
  freePort,
  processName,
  sleep,
} from '../../shell/tests/webdriver.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/shell/varnel');
const runs = Number(process.argv[3] ?? 5);
const ticksPerSecond = Number(execSync('getconf CLK_TCK').toString().trim());

const uptimeMs = () => Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
const startedMs = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[19]) / ticksPerSecond) * 1000; // field 22: start time in ticks since boot
};
const memory = (pid, key) => {
  try {
    const file = key === 'Pss' ? `/proc/${pid}/smaps_rollup` : `/proc/${pid}/status`;
    const line = readFileSync(file, 'utf8')
      .split('\n')
      .find((l) => l.startsWith(`${key}:`));
    return line ? Number(line.split(/\s+/)[1]) / 1024 : 0;
  } catch {
    return 0;
  }
};
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

async function oneRun(driver, home) {
  const requested = uptimeMs();
  const session = await driver.newSession(binary, ['--automation']);
  try {
    let shell;
    for (let i = 0; i < 100 && !shell; i++) {
      shell = descendants(driver.process.pid).find((p) => processName(p) === 'varnel');
      if (!shell) await sleep(20);
    }
    const started = startedMs(shell);
    // Wait for the load event and the first contentful paint (a page that paints nothing
    // contentful is read 10 s after its load event).
    await session.waitFor(`return document.readyState === 'complete'`, 30000);
    const loaded = Date.now();
    await session.waitFor(
      `return performance.getEntriesByName('first-contentful-paint').length > 0 || Date.now() > ${loaded} + 10000`,
      30000,
    );
    const before = uptimeMs();
    const page = await session.execute(`
      const fcp = performance.getEntriesByName('first-contentful-paint')[0];
      const nav = performance.getEntriesByType('navigation')[0];
      return { now: performance.now(), fcp: fcp ? fcp.startTime : null,
               load: nav ? nav.loadEventEnd : performance.timing.loadEventEnd - performance.timing.navigationStart,
               entryPage: nav ? nav.responseEnd : null };`);
    const at = (before + uptimeMs()) / 2;
    const loadSeenBy = at - page.now + page.load - requested;
    const originSinceStart = at - page.now - started;
    const processes = [shell, ...descendants(shell)];
    const byName = {};
    for (const pid of processes) {
      const name = processName(pid);
      const entry = (byName[name] ??= { rss: 0, pss: 0 });
      entry.rss += memory(pid, 'VmRSS');
      entry.pss += memory(pid, 'Pss');
    }
    const since = (t) => (t === null || t === 0 ? null : originSinceStart + t);
    return {
      paint: since(page.fcp),
      load: originSinceStart + page.load,
      entryPage: since(page.entryPage),
      sinceRequest: loadSeenBy,
      memory: byName,
      entry: await entryScriptSize(session),
      home,
    };
  } finally {
    await session.end();
  }
}

// The entry module and the modules the entry page itself preloads, as the shell serves them (the
// page adds preload links for lazily loaded modules later; those do not count).
async function entryScriptSize(session) {
  const texts = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    fetch('/index.html')
      .then((r) => r.text())
      .then((html) => {
        const page = new DOMParser().parseFromString(html, 'text/html');
        const urls = [...page.querySelectorAll('script[type=module][src], link[rel=modulepreload]')]
          .map((e) => new URL(e.getAttribute('src') || e.getAttribute('href'), location.href).href);
        return Promise.all(urls.map((u) => fetch(u).then((r) => r.text())));
      })
      .then(done, (e) => done(String(e)));`);
  if (!Array.isArray(texts)) throw new Error(`cannot read the entry scripts: ${texts}`);
  const raw = texts.reduce((n, t) => n + Buffer.byteLength(t), 0);
  const gzip = texts.reduce((n, t) => n + gzipSync(Buffer.from(t)).length, 0);
  return { files: texts.length, raw, gzip };
}

const ms = (v) => (v === null || v === undefined ? 'n/a' : `${v.toFixed(0)} ms`);

async function main() {
  const home = mkdtempSync(path.join(tmpdir(), 'varnel-bench-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    NO_AT_BRIDGE: '1',
  };
  const driver = new WebDriver(await freePort(), env);
  try {
    await driver.ready();
    const results = [];
    for (let i = 0; i < runs; i++) {
      const r = await oneRun(driver, home);
      results.push(r);
      const mem = Object.entries(r.memory)
        .map(([n, m]) => `${n} ${m.rss.toFixed(0)}/${m.pss.toFixed(0)}`)
        .join(', ');
      console.log(
        `run ${i + 1}${i === 0 ? ' (empty data folder)' : ''}: first paint ${ms(r.paint)}, load ${ms(r.load)} (${r.sinceRequest.toFixed(0)} ms after the session was requested); entry page arrived ${ms(r.entryPage)}; RSS/PSS MiB: ${mem}`,
      );
    }
    const warm = results.slice(1).length ? results.slice(1) : results;
    const paints = warm.map((r) => r.paint).filter((v) => v !== null);
    const medianOf = (key) => {
      const values = warm.map((r) => r[key]).filter((v) => v !== null);
      return values.length ? median(values) : null;
    };
    const pick = (name, key) => median(warm.map((r) => r.memory[name]?.[key] ?? 0)).toFixed(0);
    console.log('--- median of the runs after the first');
    console.log(
      `first contentful paint after process start: ${paints.length ? median(paints).toFixed(0) + ' ms' : 'not reported by the page'}`,
    );
    console.log(`load event after process start: ${median(warm.map((r) => r.load)).toFixed(0)} ms`);
    console.log(`entry page arrived after process start: ${ms(medianOf('entryPage'))}`);
    const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
    const size = results.at(-1).entry;
    console.log(
      `entry JavaScript (${size.files} file(s)): ${kb(size.raw)}, gzip ${kb(size.gzip)}`,
    );
    // The kernel cuts process names to 15 characters.
    for (const name of ['varnel', 'WebKitWebProcess', 'WebKitNetworkProcess']) {
      const key = name.slice(0, 15);
      console.log(`${name}: RSS ${pick(key, 'rss')} MiB, PSS ${pick(key, 'pss')} MiB`);
    }
  } finally {
    await driver.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
