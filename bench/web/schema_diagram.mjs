// The Schema Visualizer on a large schema: TABLES tables (default 200) joined by FKEYS foreign
// keys (default 300) in a real PostgreSQL database, read through a real varnel-server, drawn by
// a production build in Chromium.
//
// Figures (median of RUNS reloads after one cold load):
// - graph answer → first frame: from the end of the `schema-graph` response to the first frame
//   that shows every box and line (the interface's own cost, without the backend's);
// - navigation → first frame;
// - frame times while dragging one box across the diagram (median, 95th percentile, worst);
// - auto layout: the longest main-thread task between the click and the saved layout
//   (Chromium's long-task entries, which start at 50 ms; "none" means every task was shorter),
//   and the time until the boxes moved.
//
// Needs VARNEL_TEST_PG_URL (eval "$(scripts/services env)"). Run: node bench/web/schema_diagram.mjs
import { execFileSync } from "node:child_process";
import { startStack } from "./harness.mjs";

const TABLES = Number(process.env.TABLES ?? 200);
const FKEYS = Number(process.env.FKEYS ?? 300);
const RUNS = Number(process.env.RUNS ?? 5);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) =>
  [...xs].sort((a, b) => a - b)[
    Math.min(xs.length - 1, Math.floor(xs.length * p))
  ];
const ms = (x) => `${x.toFixed(1)} ms`;

/** DDL of the bench schema: every table has a key and two columns; the keys spread over tables. */
function schemaSql() {
  const name = (i) => `t${String(i).padStart(3, "0")}`;
  const lines = [];
  const refs = Array.from({ length: TABLES }, () => []);
  for (let k = 0; k < FKEYS; k++) {
    const from = k % TABLES;
    const to = (k * 37 + 11) % TABLES;
    refs[from].push(to === from ? (to + 1) % TABLES : to);
  }
  for (let i = 0; i < TABLES; i++) {
    lines.push(
      `CREATE TABLE ${name(i)} (id bigint PRIMARY KEY, title text NOT NULL, created_at timestamptz);`,
    );
  }
  refs.forEach((targets, i) =>
    targets.forEach((to, j) =>
      lines.push(
        `ALTER TABLE ${name(i)} ADD COLUMN ref_${j}_id bigint REFERENCES ${name(to)} (id);`,
      ),
    ),
  );
  return lines.join("\n");
}

async function main() {
  const pgUrl = process.env.VARNEL_TEST_PG_URL;
  if (!pgUrl)
    throw new Error(
      'VARNEL_TEST_PG_URL is not set: eval "$(scripts/services env)"',
    );
  const database = `varnel_bench_schema_${process.pid}`;
  const dbUrl = new URL(pgUrl);
  dbUrl.pathname = `/${database}`;
  execFileSync("psql", [pgUrl, "-q", "-c", `CREATE DATABASE ${database}`], {
    stdio: "pipe",
  });
  const stack = await startStack("varnel-schema-bench-");
  try {
    execFileSync("psql", [dbUrl.toString(), "-q", "-v", "ON_ERROR_STOP=1"], {
      input: schemaSql(),
      stdio: ["pipe", "pipe", "pipe"],
    });
    const session = await stack.account("bench-schema@example.com");
    const created = await stack.post(
      "/functions/v1/project-secure",
      {
        action: "create-project",
        payload: {
          name: "Big schema",
          db_provider: "custom_postgres",
          db_type: "postgres",
          workspace_id: null,
          theme_color: "blue",
          credentials: { connection_string: dbUrl.toString() },
        },
      },
      session.access_token,
    );
    const project = Array.isArray(created.project)
      ? created.project[0]
      : created.project;
    const page = await stack.signedInPage(session);
    const address = `${stack.app}/project/${project.id}/schema`;

    // When the graph answer arrived (wall clock), from Chromium's timing of that request.
    let graphDone = null;
    page.on("requestfinished", (request) => {
      if (!request.url().includes("/functions/v1/project-proxy")) return;
      if (!(request.postData() ?? "").includes('"schema-graph"')) return;
      const t = request.timing();
      graphDone = t.startTime + t.responseEnd;
    });

    // One load: navigation → first frame with every box and line (page time and wall clock).
    const load = async () => {
      graphDone = null;
      await page.goto(address, { waitUntil: "commit" });
      const frame = await page.evaluate(
        ([tables, fkeys]) =>
          new Promise((resolve) => {
            const check = () => {
              const boxes =
                document.querySelectorAll(".react-flow__node").length;
              const lines =
                document.querySelectorAll(".react-flow__edge").length;
              if (boxes < tables || lines < fkeys)
                return requestAnimationFrame(check);
              requestAnimationFrame(() => {
                const now = performance.now();
                resolve({ frame: now, wall: performance.timeOrigin + now });
              });
            };
            check();
          }),
        [TABLES, FKEYS],
      );
      for (let i = 0; i < 50 && graphDone === null; i++)
        await new Promise((r) => setTimeout(r, 20));
      return { frame: frame.frame, afterGraph: frame.wall - graphDone };
    };
    const loads = [];
    for (let i = 0; i <= RUNS; i++) {
      const run = await load();
      if (i > 0) loads.push(run);
    }

    // Dragging: frame times while one box moves 60 steps.
    const node = page.locator('.react-flow__node[data-id="t000"]');
    const at = await node.boundingBox();
    await page.evaluate(() => {
      window.__frames = [];
      let last = performance.now();
      const tick = (now) => {
        window.__frames.push(now - last);
        last = now;
        if (window.__framesOn) requestAnimationFrame(tick);
      };
      window.__framesOn = true;
      requestAnimationFrame(tick);
    });
    await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
    await page.mouse.down();
    for (let i = 1; i <= 60; i++) {
      await page.mouse.move(
        at.x + at.width / 2 + i * 6,
        at.y + at.height / 2 + i * 3,
      );
    }
    await page.mouse.up();
    const frames = await page.evaluate(() => {
      window.__framesOn = false;
      return window.__frames.slice(1);
    });

    // Auto layout: long tasks from the click until the layout is saved.
    const layout = await page.evaluate(
      ([key]) =>
        new Promise((resolve) => {
          const tasks = [];
          const observer = new PerformanceObserver((list) => {
            for (const e of list.getEntries()) tasks.push(e.duration);
          });
          observer.observe({ type: "longtask" });
          const before = localStorage.getItem(key);
          const button = [...document.querySelectorAll("button")].find(
            (b) => b.textContent === "Auto layout",
          );
          const started = performance.now();
          button.click();
          const wait = () => {
            if (localStorage.getItem(key) === before)
              return requestAnimationFrame(wait);
            requestAnimationFrame(() => {
              const done = performance.now() - started;
              setTimeout(() => {
                observer.disconnect();
                resolve({ done, tasks });
              }, 200);
            });
          };
          wait();
        }),
      [`schema_layout:${project.id}`],
    );

    const toFrame = loads.map((r) => r.afterGraph);
    console.log(
      `schema: ${TABLES} tables, ${FKEYS} foreign keys, ${RUNS} warm loads`,
    );
    console.log(`graph answer → first frame: ${ms(median(toFrame))} (median)`);
    console.log(
      `navigation → first frame:   ${ms(median(loads.map((r) => r.frame)))} (median)`,
    );
    console.log(
      `drag frames (${frames.length}): median ${ms(median(frames))}, p95 ${ms(pct(frames, 0.95))}, worst ${ms(Math.max(...frames))}`,
    );
    const longest = layout.tasks.length
      ? ms(Math.max(...layout.tasks))
      : "none over 50 ms";
    console.log(
      `auto layout: boxes moved after ${ms(layout.done)}, longest main-thread task ${longest}`,
    );
  } finally {
    await stack.stop();
    execFileSync(
      "psql",
      [pgUrl, "-q", "-c", `DROP DATABASE IF EXISTS ${database} WITH (FORCE)`],
      {
        stdio: "pipe",
      },
    );
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
