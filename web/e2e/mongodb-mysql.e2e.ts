import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  completeOnboarding,
  createConfirmedAccount,
  storeSession,
  type StoredSession,
} from './accounts';
import { openBrowser, type BrowserSession } from './browser';
import { createMysqlProject, dropMysqlDatabase, requiredUrl } from './explorerFixtures';

// A person works in the MySQL explorer on a real MariaDB database (a table from a template,
// a statement MariaDB refuses, one of their own) and in the MongoDB explorer on the protocol
// fake's `e2e_shop` database (create, rename, inspect and delete collections). Needs the test
// databases (scripts/services start; eval "$(scripts/services env)"); the MongoDB fake is
// started by the global setup.

const suffix = `${process.pid}_${Date.now() % 100000}`;
const MY_DB = `varnel_e2e_mysql_explorer_${suffix}`;

let browser: BrowserSession;
let session: StoredSession;
let myServer: URL | undefined;
const pageErrors: string[] = [];

function mariadb(server: URL, sql: string) {
  execFileSync(
    'mariadb',
    [
      '--protocol=tcp',
      `-h${server.hostname}`,
      `-P${server.port || '3306'}`,
      `-u${decodeURIComponent(server.username)}`,
      '-e',
      sql,
    ],
    { stdio: 'pipe', env: { ...process.env, MYSQL_PWD: decodeURIComponent(server.password) } },
  );
}

beforeAll(async () => {
  session = await createConfirmedAccount(`explorers-${suffix}@example.com`, 'explorers pass 1');
  await completeOnboarding(session, 'Explorer Works');
  browser = await openBrowser();
  browser.page.on('pageerror', (error) => pageErrors.push(error.message));
  await browser.page.goto(browser.url('/terms'));
  await storeSession(browser.page, session);
}, 300_000);

afterAll(async () => {
  await browser?.close();
  if (myServer) dropMysqlDatabase(myServer, MY_DB);
  expect(pageErrors).toEqual([]);
});

const main = (page: Page) => page.getByRole('main');

/** Waits for what a busy machine shows within seconds. */
async function shown(page: Page, text: string | RegExp) {
  await page.getByText(text).first().waitFor({ timeout: 30_000 });
}

describe('the MySQL explorer', () => {
  let projectId: string;

  beforeAll(async () => {
    myServer = requiredUrl('VARNEL_TEST_MYSQL_URL');
    mariadb(myServer, `CREATE DATABASE \`${MY_DB}\``);
    projectId = await createMysqlProject(session, 'Shop MySQL', myServer, MY_DB);
  });

  it('creates the Users table from its template and shows its columns', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${projectId}/mysql`));
    await shown(page, 'No tables found in this database.');
    await page.getByRole('button', { name: 'Get Started with a Template' }).click();
    await page.getByTestId('template-users').click();
    await shown(page, 'Query executed successfully!');

    await page.getByRole('button', { name: 'View users' }).click();
    await page.getByRole('button', { name: 'Columns (8)' }).click();
    const rows = page.getByRole('row');
    await expect.poll(() => rows.nth(1).innerText()).toMatch(/^id\s+varchar\(36\)\s+no/);
    await expect(page.getByLabel('Primary key').count()).resolves.toBe(1);
    // The card's title; the sidebar lists the table too.
    await main(page).getByText('Tables (1)').waitFor();
    await browser.screenshot('mysql-explorer-users-template');
  });

  it("shows MariaDB's own error for a bad statement and keeps the text", async () => {
    const { page } = browser;
    const editor = page.getByLabel('SQL query');
    await editor.fill('SELEC * FROM users');
    await page.getByRole('button', { name: 'Execute Query' }).click();
    await shown(page, /You have an error in your SQL syntax/);
    expect(await editor.inputValue()).toBe('SELEC * FROM users');
    await browser.screenshot('mysql-explorer-error');

    // A statement of the user's own runs, lists its table and clears the editor.
    await editor.fill('CREATE TABLE notes (id INT PRIMARY KEY, body TEXT)');
    await page.getByRole('button', { name: 'Execute Query' }).click();
    await page.getByRole('button', { name: 'View notes' }).waitFor({ timeout: 30_000 });
    await expect.poll(() => editor.inputValue()).toBe('');
    await main(page).getByText('Tables (2)').waitFor({ timeout: 30_000 });
  });
});

describe('the MongoDB explorer', () => {
  let projectId: string;

  it('adds the project through the wizard and opens the explorer from the overview', async () => {
    const { page } = browser;
    await page.goto(browser.url('/add-project'));
    await page.getByText('MongoDB Atlas or self-hosted — connect via connection string').click();
    await page.getByLabel('Project Name').fill('Shop Mongo');
    const uri = new URL(inject('fakes').mongodbUri);
    uri.pathname = '/e2e_shop';
    await page.locator('#mongodb-uri').fill(uri.toString());
    await shown(page, 'e2e_shop');
    await page.getByRole('button', { name: 'Test Connection' }).click();
    await shown(page, 'MongoDB connection successful!');
    await page.getByRole('button', { name: 'Connect Project' }).click();
    await page.waitForURL((url) => /^\/project\/[^/]+$/.test(url.pathname), { timeout: 30_000 });
    projectId = new URL(page.url()).pathname.split('/')[2];

    await page.getByRole('link', { name: 'View All' }).first().click();
    await page.waitForURL((url) => url.pathname === `/project/${projectId}/mongodb`);
    await shown(page, 'Collections (1)');
    await page.getByRole('button', { name: 'View orders' }).waitFor();
  });

  it('creates, renames, inspects and deletes collections', async () => {
    const { page } = browser;
    await page.getByRole('button', { name: 'Create Collection' }).click();
    await page.getByPlaceholder('collection_name').fill('invoices');
    await page.getByRole('button', { name: 'Create', exact: true }).click();
    await shown(page, 'Collection "invoices" created successfully');
    await page.getByRole('button', { name: 'View invoices' }).waitFor({ timeout: 30_000 });

    await page.getByRole('button', { name: 'Edit invoices' }).click();
    const field = page.getByPlaceholder('new_collection_name');
    await field.fill('bills');
    await field.press('Enter');
    await shown(page, 'Collection renamed to "bills"');
    await page.getByRole('button', { name: 'View bills' }).waitFor({ timeout: 30_000 });
    expect(await page.getByRole('button', { name: 'View invoices' }).count()).toBe(0);

    await page.getByRole('button', { name: 'View orders' }).click();
    const strip = page.getByRole('button', {
      name: /Inferred Schema \(\d+ fields from 3 samples\)/,
    });
    await strip.click();
    for (const field of ['_id', 'item', 'qty', 'price']) {
      await page.getByRole('cell', { name: field, exact: true }).waitFor();
    }
    await browser.screenshot('mongodb-explorer-schema');

    await page.getByRole('button', { name: 'Delete bills' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click();
    await shown(page, 'Collection "bills" deleted successfully');
    await expect
      .poll(() => page.getByRole('button', { name: 'View bills' }).count(), { timeout: 30_000 })
      .toBe(0);
    await shown(page, 'Collections (1)');
  });
});
