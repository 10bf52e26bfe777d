import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  completeOnboarding,
  createConfirmedAccount,
  mailCount,
  nextMail,
  storeSession,
} from './accounts';
import { openBrowser, type BrowserSession } from './browser';

// A person connects a PostgreSQL and a MySQL database through the add-project wizard (real
// connection tests and database listing against the test servers), then finds both on the
// dashboard. Needs the test databases: scripts/services start; eval "$(scripts/services env)".

const PG_URL = process.env.VARNEL_TEST_PG_URL;
const MYSQL_URL = process.env.VARNEL_TEST_MYSQL_URL;
const suffix = `${process.pid}_${Date.now() % 100000}`;
const PG_DB = `varnel_e2e_projects_${suffix}`;
const MY_DB = `varnel_e2e_projects_${suffix}`;
const EMAIL = `projects-${suffix}@example.com`;

function psql(url: string, sql: string) {
  execFileSync('psql', [url, '-v', 'ON_ERROR_STOP=1', '-q', '-c', sql], { stdio: 'pipe' });
}

function mysqlServer() {
  const url = new URL(MYSQL_URL as string);
  return {
    host: url.hostname,
    port: url.port || '3306',
    user: decodeURIComponent(url.username),
    password: decodeURIComponent(url.password),
  };
}

function mariadb(sql: string) {
  const s = mysqlServer();
  execFileSync(
    'mariadb',
    ['--protocol=tcp', `-h${s.host}`, `-P${s.port}`, `-u${s.user}`, '-e', sql],
    { stdio: 'pipe', env: { ...process.env, MYSQL_PWD: s.password } },
  );
}

function pgDatabaseUrl(): string {
  const url = new URL(PG_URL as string);
  url.pathname = `/${PG_DB}`;
  return url.toString();
}

const cards = (page: Page) => page.getByTestId('project-card');

async function cardNames(page: Page): Promise<string[]> {
  return cards(page).evaluateAll((els) => els.map((e) => e.getAttribute('aria-label') ?? ''));
}

/** Step 1 of the wizard, from the dashboard's header button. */
async function openWizard(browser: BrowserSession, description: string, shot: string) {
  const { page } = browser;
  await page.getByRole('main').getByRole('link', { name: 'Add Project' }).first().click();
  await page.waitForURL((url) => url.pathname === '/add-project');
  await page.getByText('Select Database Provider').waitFor();
  await browser.screenshot(shot);
  // A click anywhere on a provider's row chooses it.
  await page.getByText(description).click();
  await page.getByText('Configure Connection').waitFor();
}

/** Submits, waits for the celebration and the move to the new project's page. */
async function connect(browser: BrowserSession, shot: string): Promise<string> {
  const { page } = browser;
  await page.getByRole('button', { name: 'Connect Project' }).click();
  await page.getByText('Connection Successful!', { exact: true }).waitFor({ timeout: 30_000 });
  await browser.screenshot(shot);
  await page.waitForURL((url) => url.pathname.startsWith('/project/'), { timeout: 30_000 });
  return new URL(page.url()).pathname.split('/')[2];
}

async function backToDashboard(page: Page) {
  await page.goto(new URL('/', page.url()).toString());
  await page.getByRole('heading', { name: 'Dashboard', level: 1 }).waitFor();
}

describe.skipIf(!PG_URL || !MYSQL_URL)('projects', () => {
  let browser: BrowserSession;

  beforeAll(() => {
    psql(PG_URL as string, `CREATE DATABASE ${PG_DB}`);
    psql(
      pgDatabaseUrl(),
      'CREATE TABLE invoices (id serial PRIMARY KEY, total numeric); ' +
        'CREATE TABLE customers (id serial PRIMARY KEY, name text)',
    );
    mariadb(
      `CREATE DATABASE ${MY_DB}; CREATE TABLE ${MY_DB}.orders (id int PRIMARY KEY); ` +
        `CREATE TABLE ${MY_DB}.items (id int PRIMARY KEY); ` +
        `CREATE TABLE ${MY_DB}.stock (id int PRIMARY KEY)`,
    );
  });

  afterAll(async () => {
    await browser?.close();
    try {
      psql(PG_URL as string, `DROP DATABASE IF EXISTS ${PG_DB} WITH (FORCE)`);
      mariadb(`DROP DATABASE IF EXISTS ${MY_DB}`);
    } catch (error) {
      console.warn('could not drop the test databases', error);
    }
  });

  it('connects a PostgreSQL and a MySQL database, finds both on the dashboard, removes one', async () => {
    const session = await createConfirmedAccount(EMAIL, 'correct horse battery');
    await completeOnboarding(session, 'Projects Lab');
    browser = await openBrowser();
    const { page } = browser;
    const pageErrors: string[] = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));

    await page.goto(browser.url('/terms'));
    await storeSession(page, session);
    await page.goto(browser.url('/'));
    await page.getByRole('heading', { name: 'No projects yet' }).waitFor();
    expect(await page.title()).toBe('Projects Lab | Varnel');
    await browser.screenshot('dashboard-empty');

    // PostgreSQL: a wrong scheme is refused before any call, then the real test passes.
    await openWizard(
      browser,
      'Any PostgreSQL database with a connection string',
      'wizard-1-providers',
    );
    await page.getByLabel('Project Name').fill('Billing Postgres');
    const connection = page.locator('#connection-string');
    await connection.fill('mysql://nope');
    await page.getByRole('button', { name: 'Test Connection' }).click();
    await page
      .getByText('Connection string must start with postgres:// or postgresql://')
      .first()
      .waitFor();
    await connection.fill(pgDatabaseUrl());
    await page.getByRole('button', { name: 'Test Connection' }).click();
    await page.getByText('Connection verified').waitFor({ timeout: 30_000 });
    await browser.screenshot('wizard-2-postgres-verified');
    let mails = await mailCount(EMAIL);
    const pgId = await connect(browser, 'wizard-3-connected');
    expect(pgId).toMatch(/^[0-9a-f-]{36}$/);
    // The wizard's notice: a mail to the account itself.
    expect((await nextMail(EMAIL, mails)).subject).toBe('Project connected: Billing Postgres');

    // MySQL: list the server's databases, pick ours, test, connect.
    await backToDashboard(page);
    await openWizard(
      browser,
      'MySQL or MariaDB — connect via host, port, and credentials',
      'wizard-4-providers-again',
    );
    const my = mysqlServer();
    await page.getByLabel('Project Name').fill('Orders MySQL');
    await page.getByLabel('Host').fill(my.host);
    await page.getByLabel('Port').fill(my.port);
    await page.getByLabel('Username').fill(my.user);
    if (my.password) await page.locator('#mysql-password').fill(my.password);
    await page.getByRole('button', { name: 'Fetch Databases' }).click();
    await page.getByLabel('Select Database').selectOption(MY_DB, { timeout: 30_000 });
    await expect.poll(() => page.locator('#mysql-database').inputValue()).toBe(MY_DB);
    await page.getByRole('button', { name: 'Test Connection' }).click();
    await page.getByText('Connected', { exact: true }).waitFor({ timeout: 30_000 });
    await browser.screenshot('wizard-5-mysql-connected');
    mails = await mailCount(EMAIL);
    const myId = await connect(browser, 'wizard-6-connected');
    expect(myId).not.toBe(pgId);
    expect((await nextMail(EMAIL, mails)).subject).toBe('Project connected: Orders MySQL');

    // Both cards, newest first, each opening its project.
    await backToDashboard(page);
    await expect.poll(() => cardNames(page)).toEqual(['Orders MySQL', 'Billing Postgres']);
    const pgCard = cards(page).filter({ hasText: 'Billing Postgres' });
    const myCard = cards(page).filter({ hasText: 'Orders MySQL' });
    expect(await pgCard.getAttribute('href')).toBe(`/project/${pgId}`);
    expect(await myCard.getAttribute('href')).toBe(`/project/${myId}`);
    await expect.poll(() => pgCard.innerText()).toContain('POSTGRES');
    await expect.poll(() => myCard.innerText()).toContain('MYSQL');
    // The subtitle names the host and database, never the connection string.
    expect(await pgCard.innerText()).toContain(`/${PG_DB}`);
    expect(await pgCard.innerText()).not.toContain('postgres@');
    // Live counts of the tables created above (the statistics read may take a sync).
    await expect.poll(() => pgCard.innerText(), { timeout: 30_000 }).toContain('2 Tables');
    await expect.poll(() => myCard.innerText(), { timeout: 30_000 }).toContain('3 Tables');
    await browser.screenshot('dashboard-two-projects');

    // Search, platform filter, and the way back.
    const search = page.getByPlaceholder('Search projects...');
    await search.fill('BILLING');
    await expect.poll(() => cardNames(page)).toEqual(['Billing Postgres']);
    await search.fill('');
    await page.getByRole('tab', { name: 'MySQL' }).click();
    await expect.poll(() => cardNames(page)).toEqual(['Orders MySQL']);
    await page.getByRole('tab', { name: 'Postgres' }).click();
    await expect.poll(() => cardNames(page)).toEqual(['Billing Postgres']);
    await search.fill('orders');
    await page.getByRole('heading', { name: 'No results found' }).waitFor();
    await browser.screenshot('dashboard-no-results');
    await page.getByRole('button', { name: 'Clear Filters' }).click();
    await expect.poll(() => cardNames(page)).toEqual(['Orders MySQL', 'Billing Postgres']);

    // A narrow window offers the platform drop-down instead of the tabs.
    await page.setViewportSize({ width: 700, height: 800 });
    await page.getByRole('tab', { name: 'MySQL' }).waitFor({ state: 'hidden' });
    await page.getByRole('combobox', { name: 'Platform' }).click();
    await page.getByRole('option', { name: 'Custom Postgres' }).click();
    await expect.poll(() => cardNames(page)).toEqual(['Billing Postgres']);
    await browser.screenshot('dashboard-narrow');
    await page.setViewportSize({ width: 1280, height: 800 });

    await pgCard.click();
    await page.waitForURL((url) => url.pathname.startsWith(`/project/${pgId}`));

    // Removing a project from its settings mails the notice and leaves one card.
    mails = await mailCount(EMAIL);
    await page.goto(browser.url(`/project/${pgId}/settings`));
    await page.getByRole('button', { name: 'Remove Project' }).click({ timeout: 30_000 });
    await page.getByRole('button', { name: 'Remove', exact: true }).click();
    await page.waitForURL((url) => url.pathname === '/');
    expect((await nextMail(EMAIL, mails)).subject).toBe('Project removed: Billing Postgres');
    await expect.poll(() => cardNames(page)).toEqual(['Orders MySQL']);
    expect(pageErrors).toEqual([]);
  }, 240_000);
});
