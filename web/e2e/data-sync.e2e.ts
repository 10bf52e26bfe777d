import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  completeOnboarding,
  createConfirmedAccount,
  createPostgresProject,
  storeSession,
} from './accounts';
import { openBrowser, type BrowserSession } from './browser';
import { buildFixture, dropPostgresDatabase, requiredUrl, withDatabase } from './explorerFixtures';

// A person registers sync jobs on the Data Sync page of a PostgreSQL project: the default
// profiles → profiles job is kept as skipped, and profiles → profiles_archive copies the rows.
// Needs the test databases: scripts/services start; eval "$(scripts/services env)".

const suffix = `${process.pid}_${Date.now() % 100000}`;
const DB = `varnel_e2e_data_sync_${suffix}`;

let browser: BrowserSession;
let pgServer: URL;
let projectId: string;
const pageErrors: string[] = [];

function psql(sql: string) {
  execFileSync('psql', [withDatabase(pgServer, DB), '-v', 'ON_ERROR_STOP=1', '-q', '-c', sql], {
    stdio: 'pipe',
  });
}

beforeAll(async () => {
  pgServer = requiredUrl('VARNEL_TEST_PG_URL');
  buildFixture(withDatabase(pgServer, DB), { small: true });
  psql(
    'CREATE TABLE profiles (id int PRIMARY KEY, display_name text NOT NULL); ' +
      'CREATE TABLE profiles_archive (id int PRIMARY KEY, display_name text); ' +
      "INSERT INTO profiles VALUES (1, 'Ann'), (2, 'Bo'), (3, 'Cy')",
  );
  const session = await createConfirmedAccount(`sync-${suffix}@example.com`, 'sync pass 1');
  await completeOnboarding(session, 'Sync Works');
  projectId = await createPostgresProject(session, 'Sync PG', withDatabase(pgServer, DB));
  browser = await openBrowser();
  browser.page.on('pageerror', (error) => pageErrors.push(error.message));
  await browser.page.goto(browser.url('/terms'));
  await storeSession(browser.page, session);
}, 300_000);

afterAll(async () => {
  await browser?.close();
  if (pgServer) dropPostgresDatabase(pgServer, DB);
  expect(pageErrors).toEqual([]);
});

/** The jobs the page shows, read from its JSON once `ready` holds for them. */
async function jobsShown(page: Page, ready: (jobs: Record<string, unknown>[]) => boolean) {
  const list = page.getByTestId('sync-jobs');
  let jobs: Record<string, unknown>[] = [];
  await expect
    .poll(
      async () => {
        jobs = JSON.parse((await list.textContent()) ?? '[]') as Record<string, unknown>[];
        return ready(jobs);
      },
      { timeout: 30_000 },
    )
    .toBe(true);
  return jobs;
}

describe('the Data Sync page', () => {
  it('creates sync jobs and lists them with their outcome', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${projectId}/sync`));
    await page.getByRole('heading', { name: 'Data Sync', level: 1 }).waitFor({ timeout: 30_000 });
    expect(await page.getByLabel('Source table').inputValue()).toBe('profiles');
    await jobsShown(page, (jobs) => jobs.length === 0);

    await page.getByRole('button', { name: 'Create sync job' }).click();
    const [skipped] = await jobsShown(page, (jobs) => jobs.length === 1);
    expect(skipped).toMatchObject({
      source_table: 'profiles',
      target_table: 'profiles',
      mode: 'manual',
      status: 'skipped',
    });

    await page.getByLabel('Target table').fill('profiles_archive');
    await page.getByRole('button', { name: 'Create sync job' }).click();
    const jobs = await jobsShown(page, (list) => list.length === 2);
    expect(jobs.find((j) => j.target_table === 'profiles_archive')).toMatchObject({
      source_project_id: projectId,
      target_project_id: projectId,
      status: 'success',
      rows_copied: 3,
    });
  });
});
