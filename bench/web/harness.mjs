// What an interface benchmark needs around the page it measures: a real varnel-server with a
// fresh SQLite store, a production build served by `vite preview`, confirmed accounts, and a
// Chromium page signed in as one of them. Logs go to a temporary folder, removed on stop.
import { spawn, spawnSync } from "node:child_process";
import { createWriteStream, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const web = resolve(import.meta.dirname, "../../web");
const { chromium } = createRequire(join(web, "package.json"))(
  "playwright-core",
);
const serverBin = resolve(
  web,
  process.env.VARNEL_SERVER_BIN ?? "../build/server/varnel-server",
);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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

export async function startStack(prefix) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  const children = [];
  const start = (cmd, args, env, log) => {
    const child = spawn(cmd, args, {
      cwd: web,
      env: { ...process.env, ...env },
    });
    const out = createWriteStream(join(work, log));
    child.stdout.pipe(out);
    child.stderr.pipe(out);
    children.push(child);
  };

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
        NODE_ENV: "production",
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

  /** A confirmed account past onboarding, by the sign-up code the server mails (to its log). */
  const account = async (email) => {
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
  };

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

  const signedInPage = async (session) => {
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
    return page;
  };

  const stop = async () => {
    await browser.close();
    for (const child of children) child.kill("SIGTERM");
    rmSync(work, { recursive: true, force: true });
  };

  return { app, backend, post, account, signedInPage, stop };
}
