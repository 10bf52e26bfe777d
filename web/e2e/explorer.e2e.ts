import { appendFile, mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  completeOnboarding,
  createConfirmedAccount,
  createPostgresProject,
  sessionStorageKey,
} from './accounts';
import { openBrowser, type BrowserSession } from './browser';
import {
  buildFixture,
  createMysqlProject,
  dropMysqlDatabase,
  dropPostgresDatabase,
  requiredUrl,
  withDatabase,
} from './explorerFixtures';

// A person explores a PostgreSQL and a MySQL project: tables, search, sort, paging, the row
// page with form and JSON edits, the insert dialog, the archiving delete and its restore, and
// the SQL console. Needs the test databases: scripts/services start; eval "$(scripts/services env)".

const suffix = `${process.pid}_${Date.now() % 100000}`;
const PG_DB = `varnel_e2e_explorer_${suffix}`;
const MY_DB = `varnel_e2e_explorer_${suffix}`;
const BIG_ROWS = 1_000_000;

let browser: BrowserSession;
let pgServer: URL;
let myServer: URL;
let pgProject: string;
let myProject: string;
const pageErrors: string[] = [];

beforeAll(async () => {
  pgServer = requiredUrl('VARNEL_TEST_PG_URL');
  myServer = requiredUrl('VARNEL_TEST_MYSQL_URL');
  buildFixture(withDatabase(pgServer, PG_DB), { rows: BIG_ROWS });
  buildFixture(withDatabase(myServer, MY_DB), { small: true });

  const session = await createConfirmedAccount(`explorer-${suffix}@example.com`, 'explorer pass 1');
  await completeOnboarding(session, 'Explorer Works');
  pgProject = await createPostgresProject(session, 'Ledger PG', withDatabase(pgServer, PG_DB));
  myProject = await createMysqlProject(session, 'Shop MySQL', myServer, MY_DB);

  browser = await openBrowser();
  browser.page.on('pageerror', (error) => pageErrors.push(error.message));
  await browser.page.goto(browser.url('/terms'));
  await browser.page.evaluate(([key, value]) => localStorage.setItem(key, value), [
    sessionStorageKey(),
    JSON.stringify(session),
  ] as const);
}, 600_000);

afterAll(async () => {
  await browser?.close();
  if (pgServer) dropPostgresDatabase(pgServer, PG_DB);
  if (myServer) dropMysqlDatabase(myServer, MY_DB);
});

const main = (page: Page) => page.getByRole('main');

/** Waits for a value on a busy machine: the pages answer in seconds, not milliseconds. */
function eventually<T>(read: () => T | Promise<T>, options: { timeout?: number } = {}) {
  return expect.poll(read, { timeout: 30_000, ...options });
}

async function toast(page: Page, text: string | RegExp) {
  await page.getByText(text).first().waitFor({ timeout: 20_000 });
}

async function openTable(page: Page, projectId: string, table: string) {
  await page.goto(browser.url(`/project/${projectId}/table/${encodeURIComponent(table)}`));
  await page.getByRole('heading', { name: table, exact: true }).waitFor();
  await page.getByRole('grid', { name: 'Rows' }).waitFor({ timeout: 30_000 });
}

async function rowCount(page: Page): Promise<string> {
  return (await page.getByTestId('row-count').innerText()).trim();
}

async function waitForCount(page: Page, text: string) {
  await eventually(() => rowCount(page), { timeout: 30_000 }).toBe(text);
}

/** The texts of one column (1 = the first table column) in the rows on screen. */
async function columnTexts(page: Page, column: number): Promise<string[]> {
  return page
    .getByRole('grid', { name: 'Rows' })
    .getByRole('row')
    .evaluateAll(
      (rows, n) =>
        rows
          .filter((r) => r.querySelector('[role=gridcell]'))
          .map((r) => (r.querySelectorAll('[role=gridcell]')[n] as HTMLElement)?.innerText.trim()),
      column,
    );
}

/** The e-mail column of the users tables (their second column). */
const emails = (page: Page) => columnTexts(page, 2);
const ids = (page: Page) => columnTexts(page, 1);

async function search(page: Page, text: string) {
  await page.getByLabel('Search rows').fill(text);
}

async function sortBy(page: Page, label: string) {
  await page.getByLabel('Sort By').click();
  await page.getByRole('option', { name: label }).click();
}

/** Runs SQL in the console, typing it into the editor as a person would. */
async function runSql(page: Page, sql: string) {
  const editor = page.locator('.cm-content');
  await editor.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type(sql);
  await page.getByRole('button', { name: 'Run Query' }).click();
}

/** Opens the sidebar's table groups that start closed (only the first few start open). */
async function openTableGroups(page: Page) {
  const groups = page.getByTestId('table-group');
  await groups.first().waitFor({ timeout: 30_000 });
  const closed = page.locator('[data-testid="table-group"][aria-expanded="false"]');
  while ((await closed.count()) > 0) await closed.first().click();
}

describe('a PostgreSQL project', () => {
  it('shows its tables grouped in the project sidebar', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${pgProject}`));
    await openTableGroups(page);
    // The sidebar groups the tables and shows them by readable names.
    for (const table of ['Users', 'Orders', 'Big Readings']) {
      await page
        .getByRole('link', { name: table, exact: true })
        .first()
        .waitFor({ timeout: 30_000 });
    }
    await browser.screenshot('explorer-overview');
  });

  it('opens a million-row table, pages it and records how long the first page takes', async () => {
    const { page } = browser;
    const samples: number[] = [];
    const serverTimes: number[] = [];
    for (let run = 0; run < 5; run++) {
      // A fresh load each time, so no page is served from the interface's cache.
      await page.goto(browser.url(`/project/${pgProject}/tables`));
      await openTableGroups(page);
      const link = page.getByRole('link', { name: 'Big Readings', exact: true }).first();
      await link.waitFor({ timeout: 30_000 });
      const answered = page.waitForResponse(
        (r) =>
          r.url().endsWith('/functions/v1/project-proxy') &&
          (r.request().postData() ?? '').includes('"table-data"'),
      );
      // Both ends are taken in the page on its own clock: the click event's time, and the first
      // animation frame that finds the table view's first row (the tables page has a grid of its
      // own, without row buttons). Waiting from the test's side would add its polling steps.
      await page.evaluate(() => {
        const w = window as Window & { clickedAt?: number };
        document.addEventListener('click', (e) => (w.clickedAt = e.timeStamp), {
          capture: true,
          once: true,
        });
      });
      await link.click();
      const shown = await page.waitForFunction(
        () => {
          const w = window as Window & { clickedAt?: number };
          const row = document.querySelector('button[aria-label="Open row"]');
          return row && w.clickedAt !== undefined && performance.now() - w.clickedAt;
        },
        undefined,
        { polling: 'raf', timeout: 30_000 },
      );
      samples.push(Math.round((await shown.jsonValue()) as number));
      const timing = (await answered).request().timing();
      serverTimes.push(Math.round(timing.responseEnd - timing.requestStart));
    }
    // Exact when the database counts in time, else the backend's estimate, marked "≈".
    await eventually(() => rowCount(page)).toMatch(/^(1000000|≈ 1,000,000) rows$/);
    expect(await page.getByTestId('pager-position').innerText()).toBe('Pg 1/40000');
    expect((await ids(page))[0]).toBe('1');
    // Only the visible rows of the page are in the document.
    const inDom = await page.getByRole('grid', { name: 'Rows' }).getByRole('gridcell').count();
    expect(inDom / 4).toBeLessThanOrEqual(25);

    await page.getByRole('button', { name: 'Next page' }).click();
    await eventually(() => page.getByTestId('pager-position').innerText()).toMatch(/^Pg 2\//);
    await eventually(async () => (await ids(page))[0]).toBe('26');
    await browser.screenshot('explorer-table-browser-big');

    samples.sort((a, b) => a - b);
    const out = join(inject('artifactsDir'));
    await mkdir(out, { recursive: true });
    await appendFile(
      join(out, 'explorer-first-page.txt'),
      `${new Date().toISOString()} first page of ${BIG_ROWS} rows after the click, ms: ${samples.join(', ')}; median ${samples[2]}; of which the table-data request, ms: ${serverTimes.join(', ')}\n`,
    );
  });

  it('searches one column or all, sorts and clears', async () => {
    const { page } = browser;
    await openTable(page, pgProject, 'users');
    await waitForCount(page, '6 rows');
    await browser.screenshot('explorer-table-browser');

    await search(page, 'GRACE');
    await page.getByTestId('result-strip').getByText('1 result').waitFor();
    expect(await emails(page)).toEqual(['grace@example.com']);

    // A column chip narrows the search to that column: "grace" is in no e-mail but one name.
    await page.getByRole('button', { name: 'Clear search' }).click();
    await waitForCount(page, '6 rows');
    await page.getByRole('button', { name: 'full_name', exact: true }).click();
    await search(page, 'dragon');
    await page.getByText('No results found').waitFor();
    await search(page, '李');
    await eventually(() => emails(page)).toEqual(['li@example.com']);

    await page.getByRole('button', { name: 'Clear All' }).click();
    await waitForCount(page, '6 rows');
    await sortBy(page, 'ID (Highest First)');
    await eventually(async () => (await emails(page))[0]).toBe('emoji@example.com');
    await sortBy(page, 'Oldest (created_at ASC)');
    await eventually(async () => (await emails(page))[0]).toBe('ada@example.com');
  });

  it('edits a row as a form and as JSON', async () => {
    const { page } = browser;
    await openTable(page, pgProject, 'users');
    await sortBy(page, 'ID (Highest First)');
    await eventually(async () => (await emails(page))[0]).toBe('emoji@example.com');
    await page.getByRole('button', { name: 'Open row' }).first().click();
    await page.getByRole('heading', { name: 'emoji@example.com' }).waitFor();

    await page.getByRole('button', { name: 'Edit Row' }).click();
    await page.getByRole('textbox', { name: 'full_name', exact: true }).fill('Emoji 🚀 Rocketeer');
    await page.getByRole('button', { name: 'Save changes' }).click();
    await toast(page, 'Row updated');
    await main(page).getByText('Emoji 🚀 Rocketeer', { exact: true }).waitFor();

    await page.getByRole('button', { name: 'Edit Row' }).click();
    await page.getByLabel('Advanced JSON mode').click();
    const json = page.getByLabel('Row JSON');
    const values = JSON.parse(await json.inputValue()) as Record<string, unknown>;
    expect(values.email).toBe('emoji@example.com');
    await json.fill(
      JSON.stringify({ ...values, nickname: 'rocket', profile: { plan: 'max' } }, null, 2),
    );
    await page.getByRole('button', { name: 'Save changes' }).click();
    await toast(page, 'Row updated');
    await main(page).getByText('rocket', { exact: true }).waitFor();
    await main(page).getByText('"plan": "max"').waitFor();
    await browser.screenshot('explorer-row-page');
  });

  it('inserts rows by hand and from generated sample rows', async () => {
    const { page } = browser;
    await openTable(page, pgProject, 'users');
    await waitForCount(page, '6 rows');

    await page.getByRole('button', { name: 'Add Row' }).click();
    await page.getByRole('button', { name: /Add Manually/ }).click();
    await page.getByLabel('email').fill('new.person@example.com');
    await page.getByLabel('full_name').fill('New Person');
    await browser.screenshot('explorer-insert-form');
    await page.getByRole('button', { name: 'Save Row' }).click();
    await toast(page, 'Row inserted');
    await waitForCount(page, '7 rows');

    await page.getByRole('button', { name: 'Add Row' }).click();
    await page.getByRole('button', { name: /Generate with AI/ }).click();
    await page.getByText('Select Row Template').waitFor({ timeout: 30_000 });
    const entries = page.getByRole('dialog', { name: 'Select Row Template' }).getByRole('button');
    await entries.first().click();
    await page.getByRole('button', { name: 'Use Template' }).click();
    await page
      .getByText('Fill in the required fields to add a new row. Optional fields can be left blank.')
      .waitFor();
    // The sample must not repeat an existing address.
    const email = page.getByLabel('email');
    const proposed = await email.inputValue();
    expect(proposed).toContain('@');
    if (['ada@example.com', 'user@example.com'].includes(proposed))
      await email.fill('sample.row@example.com');
    await page.getByRole('button', { name: 'Save Row' }).click();
    await toast(page, 'Row inserted');
    await waitForCount(page, '8 rows');
  });

  it('deletes a row into the archive and restores it from Settings', async () => {
    const { page } = browser;
    await openTable(page, pgProject, 'users');
    await search(page, 'new.person@example.com');
    await eventually(() => emails(page)).toEqual(['new.person@example.com']);
    await page.getByRole('button', { name: 'Delete row' }).first().click();
    await page.getByText('You are about to delete this record from users.').waitFor();
    await page.getByRole('button', { name: 'Confirm Delete' }).click();
    await toast(page, 'Record deleted and archived');
    await page.getByText('No results found').waitFor();

    await page.goto(browser.url('/settings/deleted-records'));
    await page.getByText('new.person@example.com').first().waitFor({ timeout: 30_000 });
    await page.getByRole('button', { name: 'Restore record' }).first().click();
    await page.getByRole('button', { name: 'Confirm Restore' }).click();
    await toast(page, 'Record restored successfully');

    await openTable(page, pgProject, 'users');
    await search(page, 'new.person@example.com');
    await eventually(() => emails(page)).toEqual(['new.person@example.com']);
  });

  it('says up front that rows of a table without a primary key cannot be deleted one by one', async () => {
    const { page } = browser;
    await openTable(page, pgProject, 'events');
    await page.getByTestId('no-row-key-note').waitFor({ timeout: 30_000 });
    expect(await page.getByRole('button', { name: 'Delete row' }).count()).toBe(0);
    await page.getByRole('button', { name: 'Open row' }).first().click();
    await page.getByRole('button', { name: 'Edit Row' }).waitFor();
    await page.getByTestId('no-row-key-note').waitFor();
    expect(await page.getByRole('button', { name: 'Delete Row' }).count()).toBe(0);
    await browser.screenshot('explorer-keyless-row');
  });

  it('runs SQL in the console and shows a result grid and the database error', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${pgProject}/query`));
    await page.getByRole('heading', { name: 'Unified Query Console' }).waitFor();
    await runSql(page, 'select email, full_name from users order by id limit 3');
    const grid = page.getByRole('grid', { name: 'Query result' });
    await grid.getByText('ada@example.com').waitFor({ timeout: 30_000 });
    await grid.getByText('grace@example.com').waitFor();
    await browser.screenshot('explorer-console');

    await runSql(page, 'select * from no_such_table');
    await eventually(() => page.getByRole('alert').filter({ hasText: 'no_such_table' }).count(), {
      timeout: 30_000,
    }).toBe(1);
    expect(await page.getByRole('alert').filter({ hasText: 'no_such_table' }).innerText()).toMatch(
      /relation "no_such_table" does not exist/,
    );
    await browser.screenshot('explorer-console-error');
  });
});

describe('a MySQL project', () => {
  it('browses, searches, edits, inserts and deletes', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${myProject}`));
    await page
      .getByRole('link', { name: 'Users', exact: true })
      .first()
      .waitFor({ timeout: 30_000 });

    await openTable(page, myProject, 'users');
    await waitForCount(page, '6 rows');
    await search(page, 'hopper');
    await eventually(() => emails(page)).toEqual(['grace@example.com']);
    await page.getByRole('button', { name: 'Open row' }).first().click();
    await page.getByRole('heading', { name: 'grace@example.com' }).waitFor();
    await page.getByRole('button', { name: 'Edit Row' }).click();
    await page.getByRole('textbox', { name: 'nickname', exact: true }).fill('admiral');
    await page.getByRole('button', { name: 'Save changes' }).click();
    await toast(page, 'Row updated');
    await main(page).getByText('admiral', { exact: true }).waitFor();

    await openTable(page, myProject, 'users');
    await page.getByRole('button', { name: 'Add Row' }).click();
    await page.getByRole('button', { name: /Add Manually/ }).click();
    await page.getByLabel('email').fill('mysql.person@example.com');
    await page.getByRole('button', { name: 'Save Row' }).click();
    await toast(page, 'Row inserted');
    await waitForCount(page, '7 rows');

    await search(page, 'mysql.person');
    await eventually(() => emails(page)).toEqual(['mysql.person@example.com']);
    await page.getByRole('button', { name: 'Delete row' }).first().click();
    await page.getByRole('button', { name: 'Confirm Delete' }).click();
    await toast(page, 'Record deleted and archived');
    await page.getByText('No results found').waitFor();
  });

  it('runs SQL in the console', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${myProject}/query`));
    await runSql(page, 'select email from users order by id limit 2');
    await page
      .getByRole('grid', { name: 'Query result' })
      .getByText('ada@example.com')
      .waitFor({ timeout: 30_000 });
    await runSql(page, 'select * from no_such_table');
    await eventually(
      () =>
        page
          .getByRole('alert')
          .filter({ hasText: /no_such_table/ })
          .count(),
      { timeout: 30_000 },
    ).toBe(1);
  });

  it('raised no errors in the page', () => {
    expect(pageErrors).toEqual([]);
  });
});
