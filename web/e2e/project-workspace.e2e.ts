import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  completeOnboarding,
  createConfirmedAccount,
  createPostgresProject,
  sessionStorageKey,
} from './accounts';
import { openBrowser, type BrowserSession } from './browser';

// A person opens a PostgreSQL project: the shell shows its name, colour and overview, and the
// sidebar lists its tables grouped by what they hold. Needs the test databases:
// scripts/services start; eval "$(scripts/services env)".

const PG_URL = process.env.VARNEL_TEST_PG_URL;
const suffix = `${process.pid}_${Date.now() % 100000}`;
const DB = `varnel_e2e_shell_${suffix}`;

function psql(url: string, sql: string) {
  execFileSync('psql', [url, '-v', 'ON_ERROR_STOP=1', '-q', '-c', sql], { stdio: 'pipe' });
}

function databaseUrl(): string {
  const url = new URL(PG_URL as string);
  url.pathname = `/${DB}`;
  return url.toString();
}

describe.skipIf(!PG_URL)('project shell', () => {
  let browser: BrowserSession;
  let session: Awaited<ReturnType<typeof createConfirmedAccount>>;

  beforeAll(() => {
    psql(PG_URL as string, `CREATE DATABASE ${DB}`);
    psql(
      databaseUrl(),
      'CREATE TABLE tbl_user_profiles (id serial PRIMARY KEY, name text, updated_at timestamptz); ' +
        'CREATE TABLE order_items (id serial PRIMARY KEY, qty int DEFAULT 1); ' +
        'CREATE TABLE audit_log (id serial PRIMARY KEY, message text); ' +
        'CREATE TABLE widgets (id serial PRIMARY KEY); ' +
        'INSERT INTO order_items (qty) VALUES (2), (3)',
    );
  });

  afterAll(async () => {
    await browser?.close();
    try {
      psql(PG_URL as string, `DROP DATABASE IF EXISTS ${DB} WITH (FORCE)`);
    } catch (error) {
      console.warn('could not drop the test database', error);
    }
  });

  // Account, project, first schema sync and three page loads: generous on a busy machine.
  it('opens the overview with the grouped table list', async () => {
    session = await createConfirmedAccount(`shell-${suffix}@example.com`, 'correct horse');
    await completeOnboarding(session, 'Shell Lab');
    const projectId = await createPostgresProject(session, 'Shop Database', databaseUrl());

    browser = await openBrowser();
    const { page } = browser;
    const pageErrors: string[] = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(browser.url('/terms'));
    await page.evaluate(([key, value]) => localStorage.setItem(key, value), [
      sessionStorageKey(),
      JSON.stringify(session),
    ] as const);

    await page.goto(browser.url(`/project/${projectId}`));
    await page.getByRole('heading', { name: 'Overview', level: 1 }).waitFor({ timeout: 60_000 });
    await page.getByText('Neon Postgres').waitFor();
    expect(await page.getByTestId('project-header-name').innerText()).toBe('Shop Database');
    expect(await page.title()).toBe('Shop Database | Varnel');

    const sidebar = page.getByLabel('Project navigation');
    await sidebar.getByRole('link', { name: 'User Profiles' }).waitFor({ timeout: 60_000 });
    const groups = await sidebar.getByTestId('table-group').allInnerTexts();
    expect(groups.map((g) => g.replace(/\s+/g, ' ').trim())).toEqual([
      'Users & Auth 1',
      'Commerce 1',
      'Logs & Audit 1',
      'Other 1',
    ]);
    // The overview may have drawn its cache cards before the first sync ended: refresh as a
    // person would.
    await page
      .locator('[data-slot=card]', { hasText: 'Quick Actions' })
      .getByRole('button', { name: 'Refresh' })
      .click();
    await page.getByText('Table structure detected').waitFor({ timeout: 60_000 });
    await browser.screenshot('project-workspace-overview');

    await sidebar.getByRole('link', { name: 'Settings' }).click();
    await page.getByRole('heading', { name: 'Project Settings' }).waitFor();
    await page.getByText('Connection String').waitFor();
    await browser.screenshot('project-workspace-settings');
    expect(pageErrors).toEqual([]);
  }, 240_000);

  // Saved with a login the database refuses: the overview says so with the reason, and new
  // details entered in the settings bring it online.
  it('shows a refused login as unreachable until the credentials are updated', async () => {
    const refused = new URL(databaseUrl());
    refused.username = `nobody_${suffix}`;
    const projectId = await createPostgresProject(session, 'Broken Shop', refused.toString());
    const { page } = browser;
    await page.goto(browser.url(`/project/${projectId}`));
    const alert = page.getByRole('alert').filter({ hasText: 'could not be reached' });
    await alert.waitFor({ timeout: 60_000 });
    expect(await alert.innerText()).toContain('Authentication failed');
    expect(await page.getByText('Online', { exact: true }).count()).toBe(0);
    await browser.screenshot('project-workspace-unreachable');

    await alert.getByRole('link', { name: 'Update credentials' }).click();
    await page.getByRole('heading', { name: 'Project Settings' }).waitFor();
    await page.getByRole('button', { name: 'Update credentials' }).click();
    await page.getByLabel('Connection String', { exact: true }).fill(databaseUrl());
    await page.getByRole('button', { name: 'Save credentials' }).click();
    await page.getByText(/^Connected — the database answered/).waitFor({ timeout: 60_000 });
    await browser.screenshot('project-workspace-credentials-updated');

    await page.getByLabel('Project navigation').getByRole('link', { name: 'Overview' }).click();
    await page.getByText('Online', { exact: true }).waitFor({ timeout: 60_000 });
    expect(await page.getByRole('alert').filter({ hasText: 'could not be reached' }).count()).toBe(
      0,
    );
  }, 240_000);
});
