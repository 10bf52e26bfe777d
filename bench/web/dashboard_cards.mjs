// Time for the workspace dashboard to show its project cards, and then every card's live
// counts, for an account with PROJECTS projects (default 50), against the same page for an
// account with none (the baseline: session, profile and list read, page code). A real
// varnel-server with a fresh SQLite store, a production build served by `vite preview`, and
// Chromium; projects are half PostgreSQL and half MySQL databases on the test servers when
// VARNEL_TEST_PG_URL / VARNEL_TEST_MYSQL_URL are set (else only PostgreSQL-kind projects that
// point at a closed port, whose counts settle at 0 after their reads fail).
//
// Every load also counts the backend requests the page makes, by server function (with the
// project-proxy action) and by table, from Chromium's network events. A warm load must reach
// no user database: its cards read the synced schema only. The bench fails when one does.
//
// Figures: from navigation start (performance.now() in the page), median of RUNS reloads after
// one cold load. Run: node bench/web/dashboard_cards.mjs  (VARNEL_SERVER_BIN picks the server).
import { spawn, spawnSync } from "node:child_process";
import { createWriteStream, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createRequire } from "node:module";

const web = resolve(import.meta.dirname, "../../web");
const { chromium } = createRequire(join(web, "package.json"))(
  "playwright-core",
);
const serverBin = resolve(
  web,
  process.env.VARNEL_SERVER_BIN ?? "../build/server/varnel-server",
);
const PROJECTS = Number(process.env.PROJECTS ?? 50);
const RUNS = Number(process.env.RUNS ?? 7);
const work = mkdtempSync(join(tmpdir(), "varnel-dash-bench-"));
const children = [];

// Server functions that reach a user's database (or the platform behind it).
const LIVE_FUNCTIONS = new Set([
  "schema-sync",
  "project-proxy",
  "fetch-neon-schema",
  "mysql-proxy",
  "mongodb-proxy",
  "firebase-proxy",
]);
// Requests that arrive this long after the counts are shown still belong to the load.
const SETTLE_MS = 1000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.on("error", fail);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

function start(cmd, args, env, log) {
  const child = spawn(cmd, args, { cwd: web, env: { ...process.env, ...env } });
  const out = createWriteStream(join(work, log));
  child.stdout.pipe(out);
  child.stderr.pipe(out);
  children.push(child);
  return child;
}

async function waitUp(url) {
  for (let i = 0; i < 600; i++) {
    try {
      if ((await fetch(url)).ok) return;
    } catch {
      // not yet
    }
    await sleep(100);
  }
  throw new Error(`${url} did not come up`);
}

/** "function name" / "function name:action" / "table name" of a backend request, else null. */
function requestName(request, backend) {
  const url = new URL(request.url());
  if (url.origin !== backend || request.method() === "OPTIONS") return null;
  const fn = /^\/functions\/v1\/([^/]+)/.exec(url.pathname)?.[1];
  if (fn) {
    let action;
    try {
      action = JSON.parse(request.postData() ?? "{}").action;
    } catch {
      // not JSON: no action to show
    }
    return fn === "project-proxy" && action ? `${fn}:${action}` : fn;
  }
  const table = /^\/rest\/v1\/([^/?]+)/.exec(url.pathname)?.[1];
  if (table) return `table ${table}`;
  const auth = /^\/auth\/v1\/([^/?]+)/.exec(url.pathname)?.[1];
  return auth ? `auth ${auth}` : url.pathname;
}

function mostOverlapping(intervals) {
  const edges = intervals.flatMap(([from, to]) => [
    [from, 1],
    [to, -1],
  ]);
  edges.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  let open = 0;
  let most = 0;
  for (const [, step] of edges) {
    open += step;
    most = Math.max(most, open);
  }
  return most;
}

const total = (counts) => [...counts.values()].reduce((a, b) => a + b, 0);
const describe = (counts) =>
  [...counts.entries()]
    .sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]))
    .map(([name, n]) => `${name} ${n}`)
    .join(", ") || "none";
const liveCalls = (counts) =>
  new Map(
    [...counts].filter(([name]) => LIVE_FUNCTIONS.has(name.split(":")[0])),
  );

async function main() {
  const [serverPort, appPort] = [await freePort(), await freePort()];
  const backend = `http://127.0.0.1:${serverPort}`;
  const app = `http://127.0.0.1:${appPort}`;
  const dataDir = join(work, "data");
  start(
    serverBin,
    [],
    {
      VARNEL_LISTEN: `127.0.0.1:${serverPort}`,
      VARNEL_DATA_DIR: dataDir,
      VARNEL_ALLOWED_ORIGINS: app,
      VARNEL_DATABASE_URL: "",
    },
    "server.log",
  );
  await waitUp(`${backend}/health`);
  const key = /VITE_PUBLISHABLE_KEY=['"]?([^'"\s]+)/.exec(
    readFileSync(join(dataDir, "web.env"), "utf8"),
  )[1];

  const vite = join(web, "node_modules/vite/bin/vite.js");
  const out = join(work, "dist");
  const built = spawnSync(
    process.execPath,
    [
      vite,
      "build",
      "--outDir",
      out,
      "--emptyOutDir",
      "--logLevel",
      "warn",
      "--bypass-lock",
    ],
    {
      cwd: web,
      stdio: "inherit",
      env: {
        ...process.env,
        VITE_BACKEND_URL: backend,
        VITE_PUBLISHABLE_KEY: key,
      },
    },
  );
  if (built.status !== 0) throw new Error("vite build failed");
  start(
    process.execPath,
    [
      vite,
      "preview",
      "--outDir",
      out,
      "--host",
      "127.0.0.1",
      "--port",
      String(appPort),
      "--strictPort",
      "--bypass-lock",
    ],
    {},
    "preview.log",
  );
  await waitUp(`${app}/`);

  const post = async (path, body, token) => {
    const r = await fetch(`${backend}${path}`, {
      method: "POST",
      headers: {
        apikey: key,
        "Content-Type": "application/json",
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
      },
      body: JSON.stringify(body),
    });
    const text = await r.text();
    if (!r.ok) throw new Error(`${path}: ${r.status} ${text}`);
    return JSON.parse(text || "{}");
  };

  async function account(email) {
    await post("/auth/v1/signup", { email, password: "correct horse battery" });
    let code;
    for (let i = 0; i < 100 && !code; i++) {
      const log = readFileSync(join(work, "server.log"), "utf8");
      code = [
        ...log.matchAll(
          new RegExp(`\\[mail\\] to=${email} .*code=(\\d{6})`, "g"),
        ),
      ].at(-1)?.[1];
      if (!code) await sleep(100);
    }
    const session = await post("/auth/v1/verify", {
      type: "signup",
      email,
      token: code,
    });
    const now = new Date().toISOString();
    await post(
      "/functions/v1/upload-onboarding-docs",
      {
        user_id: session.user.id,
        terms_doc: null,
        warning_doc: null,
        terms_accepted_at: now,
        warning_accepted_at: now,
        displayName: "Bench",
        workspaceName: "Bench",
        baseCurrency: "USD",
      },
      session.access_token,
    );
    return session;
  }

  const pg =
    process.env.VARNEL_TEST_PG_URL ?? "postgres://bench@127.0.0.1:9/none";
  const my = process.env.VARNEL_TEST_MYSQL_URL
    ? new URL(process.env.VARNEL_TEST_MYSQL_URL)
    : null;
  const full = await account("bench-full@example.com");
  for (let i = 0; i < PROJECTS; i++) {
    const mysql = my && i % 2 === 1;
    await post(
      "/functions/v1/project-secure",
      {
        action: "create-project",
        payload: {
          name: `Project ${String(i + 1).padStart(2, "0")}`,
          db_provider: mysql ? "mysql" : "custom_postgres",
          db_type: mysql ? "mysql" : "postgres",
          workspace_id: null,
          theme_color: "blue",
          credentials: mysql
            ? {
                mysql_host: my.hostname,
                mysql_port: Number(my.port || 3306),
                mysql_user: decodeURIComponent(my.username),
                mysql_password: decodeURIComponent(my.password),
                mysql_database: "mysql",
              }
            : { connection_string: pg },
        },
      },
      full.access_token,
    );
  }
  const empty = await account("bench-empty@example.com");

  const browser = await chromium.launch({
    executablePath: process.env.VARNEL_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });

  // One browser profile per account: cold load first, then RUNS reloads.
  async function measure(session, expected) {
    const context = await browser.newContext({
      viewport: { width: 1280, height: 800 },
    });
    const page = await context.newPage();
    await page.goto(`${app}/terms`);
    const storageKey = `sb-${new URL(backend).hostname.split(".")[0]}-auth-token`;
    await page.evaluate(
      ([k, v]) => localStorage.setItem(k, v),
      [storageKey, JSON.stringify(session)],
    );
    const runs = [];
    let requests = null;
    // When each backend request was on the wire (sent to answered), from Chromium's timing:
    // how many overlap shows what the browser lets through to one origin at once.
    let onWire = [];
    page.on("request", (request) => {
      const name = requestName(request, backend);
      if (requests && name) requests.set(name, (requests.get(name) ?? 0) + 1);
    });
    page.on("requestfinished", (request) => {
      if (!requests || !requestName(request, backend)) return;
      const t = request.timing();
      if (t.requestStart >= 0 && t.responseEnd >= 0) {
        onWire.push([
          t.startTime + t.requestStart,
          t.startTime + t.responseEnd,
        ]);
      }
    });
    for (let i = 0; i <= RUNS; i++) {
      requests = new Map();
      onWire = [];
      await page.goto(`${app}/`, { waitUntil: "commit" });
      const cards = await page.waitForFunction(
        (n) => {
          const shown =
            n === 0
              ? document.querySelector("h3")?.textContent === "No projects yet"
              : document.querySelectorAll('[data-testid="project-card"]')
                  .length === n;
          return shown && performance.now();
        },
        expected,
        { polling: "raf", timeout: 60_000 },
      );
      const cardsAt = await cards.jsonValue();
      const stats = await page.waitForFunction(
        () => {
          const busy = [
            ...document.querySelectorAll('[data-testid="project-card"]'),
          ].some((c) => /\.\.\./.test(c.textContent ?? ""));
          return !busy && performance.now();
        },
        undefined,
        { polling: "raf", timeout: 60_000 },
      );
      const statsAt = await stats.jsonValue();
      await sleep(SETTLE_MS);
      runs.push({
        cards: cardsAt,
        stats: statsAt,
        requests,
        mostOpen: mostOverlapping(onWire),
      });
    }
    requests = null;
    await context.close();
    return { cold: runs[0], warm: runs.slice(1) };
  }

  const base = await measure(empty, 0);
  const withProjects = await measure(full, PROJECTS);
  await browser.close();

  const ms = (x) => `${x.toFixed(0)} ms`;
  const cold = withProjects.cold.requests;
  console.log(
    `backend requests, cold load: ${total(cold)} (${describe(cold)})`,
  );
  console.log(
    `most backend requests on the wire at once: cold ${withProjects.cold.mostOpen}, warm ${Math.max(...withProjects.warm.map((r) => r.mostOpen))}`,
  );
  const warmTotals = withProjects.warm.map((r) => total(r.requests));
  console.log(
    `backend requests, warm loads: ${warmTotals.join(", ")} (first warm: ${describe(withProjects.warm[0].requests)})`,
  );
  console.log(
    `baseline requests (no projects), warm: ${describe(base.warm[0].requests)}`,
  );
  const live = withProjects.warm.map((r) => liveCalls(r.requests));
  const worst = live.reduce((a, b) => (total(b) > total(a) ? b : a));
  if (total(worst) > 0) {
    console.log(`FAIL: a warm load reached user databases: ${describe(worst)}`);
    process.exitCode = 1;
  } else {
    console.log(
      `warm loads reached no user database (cold load: ${total(liveCalls(cold))} live calls)`,
    );
  }
  const baseWarm = median(base.warm.map((r) => r.cards));
  const cardsWarm = median(withProjects.warm.map((r) => r.cards));
  const statsWarm = median(withProjects.warm.map((r) => r.stats));
  console.log(
    `projects: ${PROJECTS} (${my ? "PostgreSQL + MySQL" : "PostgreSQL only"}), runs: ${RUNS}`,
  );
  console.log(
    `baseline (no projects), empty state shown: cold ${ms(base.cold.cards)}, warm median ${ms(baseWarm)}`,
  );
  console.log(
    `${PROJECTS} cards shown: cold ${ms(withProjects.cold.cards)}, warm median ${ms(cardsWarm)} (${(cardsWarm / baseWarm).toFixed(2)}x baseline)`,
  );
  console.log(
    `all counts shown: cold ${ms(withProjects.cold.stats)}, warm median ${ms(statsWarm)} (${(statsWarm / baseWarm).toFixed(2)}x baseline)`,
  );
}

try {
  await main();
} finally {
  for (const c of children) c.kill("SIGTERM");
  await sleep(300);
  rmSync(work, { recursive: true, force: true });
}
