import { readFile } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  callFunction,
  completeOnboarding,
  createConfirmedAccount,
  createPostgresProject,
  storeSession,
  type StoredSession,
} from './accounts';
import { openBrowser, type BrowserSession } from './browser';
import {
  createMysqlProject,
  dropMysqlDatabase,
  dropPostgresDatabase,
  requiredUrl,
  withDatabase,
} from './explorerFixtures';

// A person checks the health of a PostgreSQL and a MySQL project on real servers: one
// "Refresh All" scan grades both, the detail page draws the stored checks and downloads them
// as CSV, and a Supabase project (the protocol fake) is opted in to the keep-alive ping.
// Needs the test databases: eval "$(scripts/services env)".

const suffix = `${process.pid}_${Date.now() % 100000}`;
const PG_DB = `varnel_e2e_health_${suffix}`;
const MY_DB = `varnel_e2e_health_${suffix}`;

let browser: BrowserSession;
let session: StoredSession;
let pgServer: URL;
let myServer: URL;
let pgProject: string;
let supabaseProject: string;
const pageErrors: string[] = [];

beforeAll(async () => {
  pgServer = requiredUrl('VARNEL_TEST_PG_URL');
  myServer = requiredUrl('VARNEL_TEST_MYSQL_URL');
  execFileSync('psql', [pgServer.toString(), '-q', '-c', `CREATE DATABASE "${PG_DB}"`], {
    stdio: 'pipe',
  });
  execFileSync(
    'psql',
    [withDatabase(pgServer, PG_DB), '-q', '-c', 'CREATE TABLE items (id int primary key)'],
    { stdio: 'pipe' },
  );
  execFileSync(
    'mariadb',
    [
      '--protocol=tcp',
      `-h${myServer.hostname}`,
      `-P${myServer.port || '3306'}`,
      `-u${decodeURIComponent(myServer.username)}`,
      '-e',
      `CREATE DATABASE \`${MY_DB}\`; CREATE TABLE \`${MY_DB}\`.parts (id int primary key)`,
    ],
    { stdio: 'pipe', env: { ...process.env, MYSQL_PWD: decodeURIComponent(myServer.password) } },
  );

  session = await createConfirmedAccount(`health-${suffix}@example.com`, 'health pass 1');
  await completeOnboarding(session, 'Health Works');
  pgProject = await createPostgresProject(session, 'Health PG', withDatabase(pgServer, PG_DB));
  await createMysqlProject(session, 'Health MySQL', myServer, MY_DB);
  const { url, anonKey, serviceRoleKey } = inject('fakes').supabase;
  const answer = await callFunction(session, 'project-secure', {
    action: 'create-project',
    payload: {
      name: 'Sleepy Supabase',
      db_provider: 'supabase',
      workspace_id: null,
      theme_color: 'green',
      credentials: { supabase_url: url, anon_key: anonKey, service_role_key: serviceRoleKey },
    },
  });
  const project = Array.isArray(answer.project) ? answer.project[0] : answer.project;
  supabaseProject = (project as { id: string }).id;

  browser = await openBrowser();
  browser.page.on('pageerror', (error) => pageErrors.push(error.message));
  await browser.page.goto(browser.url('/terms'));
  await storeSession(browser.page, session);
}, 600_000);

afterAll(async () => {
  await browser?.close();
  if (pgServer) dropPostgresDatabase(pgServer, PG_DB);
  if (myServer) dropMysqlDatabase(myServer, MY_DB);
  expect(pageErrors).toEqual([]);
});

function eventually<T>(read: () => T | Promise<T>, timeout = 45_000) {
  return expect.poll(read, { timeout, interval: 500 });
}

function card(page: Page, name: string) {
  return page
    .getByTestId('health-card')
    .filter({ has: page.getByRole('heading', { name, exact: true }) });
}

async function downloaded(page: Page, start: () => Promise<void>) {
  const [download] = await Promise.all([page.waitForEvent('download'), start()]);
  return {
    name: download.suggestedFilename(),
    text: await readFile(await download.path(), 'utf8'),
  };
}

describe('health monitor', () => {
  it('grades every project in one "Refresh All" scan', async () => {
    const { page } = browser;
    await page.goto(browser.url('/health'));
    await page.getByRole('heading', { name: 'Workspace Health' }).waitFor({ timeout: 30_000 });
    await page.getByText('Not checked this session', { exact: true }).waitFor();

    await page.getByRole('button', { name: 'Refresh All' }).click();
    // The cool-down starts with the scan.
    await page.getByRole('button', { name: /^Wait \d+s$/ }).waitFor();
    await page.getByText('Health Scan Complete', { exact: true }).waitFor({ timeout: 90_000 });
    await page.getByText(/^Last updated \d\d:\d\d:\d\d [AP]M$/).waitFor();

    for (const name of ['Health PG', 'Health MySQL']) {
      const graded = card(page, name);
      await expect(graded.getAttribute('data-status')).resolves.toBe('healthy');
      await expect(graded.getByTestId('card-connections').innerText()).resolves.toMatch(
        /^\d+ \/ \d+$/,
      );
      await expect(graded.getByText('Tables', { exact: true }).count()).resolves.toBe(1);
    }
    await expect(
      card(page, 'Health MySQL').getByText('MySQL', { exact: true }).count(),
    ).resolves.toBe(1);
    await browser.screenshot('health-overview');

    const grades = await downloaded(page, () =>
      page.getByRole('button', { name: 'Export grades (JSON)' }).click(),
    );
    const report = JSON.parse(grades.text) as {
      projects: Array<{ name: string; status: string; reasons: unknown[] }>;
    };
    const pg = report.projects.find((p) => p.name === 'Health PG');
    expect(pg).toMatchObject({ status: 'healthy', reasons: [] });
  }, 180_000);

  it('draws the stored checks on the detail page and downloads them as CSV', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/health/${pgProject}`));
    await page.getByRole('heading', { name: 'Health PG' }).waitFor({ timeout: 30_000 });
    // The scan above stored at least one check; the server's own schedule may add more.
    const history = page.getByText(/^Snapshot History \(\d+ records\)$/);
    const count = async () => Number(/\d+/.exec(await history.innerText())?.[0]);
    await history.waitFor();
    const before = await count();
    expect(before).toBeGreaterThanOrEqual(1);

    await page.getByRole('button', { name: 'Refresh', exact: true }).click();
    await page.getByText('Fresh metrics collected.', { exact: true }).waitFor({ timeout: 45_000 });
    await eventually(count).toBe(before + 1);
    await expect(page.getByTestId('snapshot-row').count()).resolves.toBe(Math.min(before + 1, 50));

    const chart = page.getByTestId('connection-chart');
    await eventually(() => chart.locator('.recharts-area-area').count()).toBeGreaterThan(0);
    const ticks = chart.locator('.recharts-xAxis-tick-labels .recharts-cartesian-axis-tick-value');
    await eventually(() => ticks.count()).toBeGreaterThan(0);
    for (const tick of await ticks.allTextContents()) expect(tick).toMatch(/^\d{2}:\d{2}$/);
    await eventually(() =>
      page.getByTestId('size-chart').locator('.recharts-area-area').count(),
    ).toBeGreaterThan(0);
    await browser.screenshot('health-detail');

    await page.getByRole('button', { name: 'Export' }).click();
    const csv = await downloaded(page, () =>
      page.getByRole('menuitem', { name: 'Export as CSV' }).click(),
    );
    expect(csv.name).toBe('health-report-Health PG.csv');
    const lines = csv.text.split('\n');
    expect(lines[0]).toBe(
      'checked_at,status,db_size_mb,active_connections,max_connections,table_count,edge_function_count,warnings',
    );
    // One line per stored check, each ended by a line feed.
    expect(lines).toHaveLength(before + 3);
    expect(lines.at(-1)).toBe('');
    const newest = lines.at(-2)?.split(',') ?? [];
    expect(newest).toHaveLength(8);
    expect(newest[1]).toBe('healthy');
    expect(newest[5]).toBe('1');
    await page.getByText('CSV report downloaded.', { exact: true }).waitFor();
  }, 180_000);
});

describe('keep-alive', () => {
  it('switches the ping on for a Supabase project and shows the first-ping line', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${supabaseProject}/settings`));
    const keepAlive = page.getByTestId('keep-alive-card');
    await keepAlive.getByText('Database Keep-Alive', { exact: true }).waitFor({ timeout: 30_000 });
    const toggle = keepAlive.getByRole('switch', { name: 'Keep my Supabase project alive' });
    await eventually(() => toggle.isEnabled()).toBe(true);
    await expect(toggle.getAttribute('aria-checked')).resolves.toBe('false');

    await toggle.click();
    await page
      .getByText('Keep-alive enabled — your database will be pinged every 2 days.', { exact: true })
      .waitFor({ timeout: 30_000 });
    await eventually(() => toggle.getAttribute('aria-checked')).toBe('true');
    await keepAlive
      .getByText('First ping scheduled — it will run within the next 2 days.', { exact: true })
      .waitFor();

    await keepAlive.getByRole('button', { name: 'View History' }).click();
    await keepAlive.getByText('No ping history found yet.', { exact: true }).waitFor();
    await browser.screenshot('keep-alive-card');

    // The statistics cover every user's projects: a plain user is told they are for admins.
    await page.goto(browser.url('/admin/keep-alive'));
    await page.getByTestId('keep-alive-admin-only').waitFor({ timeout: 30_000 });
  }, 120_000);

  it('offers no keep-alive on a project of another kind', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${pgProject}/settings`));
    await page
      .getByRole('heading', { name: 'Connection Credentials' })
      .waitFor({ timeout: 30_000 });
    await expect(page.getByTestId('keep-alive-card').count()).resolves.toBe(0);
  }, 60_000);
});
