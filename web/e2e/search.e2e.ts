import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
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

// A person looks for a customer's e-mail address everywhere at once: it is found in a
// PostgreSQL and in a MySQL project, grouped by project, and " View" opens the table that holds
// it. Needs the test databases: scripts/services start; eval "$(scripts/services env)".

const suffix = `${process.pid}_${Date.now() % 100000}`;
const PG_DB = `varnel_e2e_search_${suffix}`;
const MY_DB = `varnel_e2e_search_${suffix}`;
const EMAIL = `grace.${suffix}@navy.example`;

let browser: BrowserSession;
let session: StoredSession;
let pgServer: URL | undefined;
let myServer: URL | undefined;
let pgProject: string;
const pageErrors: string[] = [];

function psql(url: string, sql: string) {
  execFileSync('psql', [url, '-q', '-v', 'ON_ERROR_STOP=1', '-c', sql], { stdio: 'pipe' });
}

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
  pgServer = requiredUrl('VARNEL_TEST_PG_URL');
  myServer = requiredUrl('VARNEL_TEST_MYSQL_URL');
  psql(pgServer.toString(), `CREATE DATABASE "${PG_DB}"`);
  psql(
    withDatabase(pgServer, PG_DB),
    `CREATE TABLE "order items" (id int PRIMARY KEY, buyer_email text, note text);
     INSERT INTO "order items" VALUES (1, '${EMAIL}', 'first order'), (2, 'someone@else.example', 'x');`,
  );
  mariadb(
    myServer,
    `CREATE DATABASE \`${MY_DB}\`; USE \`${MY_DB}\`;
     CREATE TABLE customers (id int PRIMARY KEY, email varchar(200), name varchar(100));
     INSERT INTO customers VALUES (1, '${EMAIL.toUpperCase()}', 'Grace Hopper'), (2, 'ada@else.example', 'Ada');`,
  );
  session = await createConfirmedAccount(`search-${suffix}@example.com`, 'search pass 1');
  await completeOnboarding(session, 'Search Works');
  pgProject = await createPostgresProject(session, 'Orders PG', withDatabase(pgServer, PG_DB));
  await createMysqlProject(session, 'Customers MySQL', myServer, MY_DB);

  browser = await openBrowser();
  browser.page.on('pageerror', (error) => pageErrors.push(error.message));
  await browser.page.goto(browser.url('/terms'));
  await storeSession(browser.page, session);
}, 300_000);

afterAll(async () => {
  await browser?.close();
  if (pgServer) dropPostgresDatabase(pgServer, PG_DB);
  if (myServer) dropMysqlDatabase(myServer, MY_DB);
  expect(pageErrors).toEqual([]);
});

describe('cross-database search', () => {
  it('finds the e-mail in both projects and opens the table that holds it', async () => {
    const { page } = browser;
    await page.goto(browser.url('/'));
    await page.getByRole('main').waitFor({ timeout: 30_000 });
    // The shortcut opens the page and puts the cursor in its box.
    await page.keyboard.press('Control+k');
    const box = page.locator('#global-search-input');
    await expect
      .poll(() => box.evaluate((el) => el === document.activeElement), { timeout: 30_000 })
      .toBe(true);
    await page.getByText('Try searching for:', { exact: true }).waitFor();

    await box.fill(EMAIL);
    const summary = page.getByTestId('search-summary');
    await summary.waitFor({ timeout: 30_000 });
    expect(await summary.textContent()).toMatch(/^2 matches across 2\/2 projects · \d+\.\ds$/);

    const groups = page.getByTestId('search-group');
    expect(await groups.count()).toBe(2);
    const pgGroup = groups.filter({ hasText: 'Orders PG' });
    expect(await pgGroup.getByText('PostgreSQL ∙ 1 match', { exact: true }).count()).toBe(1);
    const myGroup = groups.filter({ hasText: 'Customers MySQL' });
    expect(await myGroup.getByText('MySQL ∙ 1 match', { exact: true }).count()).toBe(1);
    // The term is marked whatever its case in the stored value.
    expect(await myGroup.locator('mark').first().textContent()).toBe(EMAIL.toUpperCase());

    // The row opens with its data; " View" goes to the table.
    await pgGroup.getByText('order items', { exact: true }).click();
    await pgGroup.getByText('Row Data', { exact: true }).waitFor();
    expect(await pgGroup.getByText('first order', { exact: true }).count()).toBe(1);
    await pgGroup.getByRole('button', { name: 'View', exact: true }).click();
    await expect
      .poll(() => new URL(page.url()).pathname, { timeout: 30_000 })
      .toBe(`/project/${pgProject}/table/order%20items`);
    await page.getByText('someone@else.example').first().waitFor({ timeout: 30_000 });
  });

  it('says so when nothing matches', async () => {
    const { page } = browser;
    await page.goto(browser.url('/search'));
    await page.locator('#global-search-input').fill('nobody-has-this-term');
    await page.getByRole('heading', { name: 'No results found' }).waitFor({ timeout: 30_000 });
    expect(
      await page
        .getByText(
          'No matches for "nobody-has-this-term" across 2 projects. Try a different search term or check your Management API keys.',
          { exact: true },
        )
        .count(),
    ).toBe(1);
  });
});
