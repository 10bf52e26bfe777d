import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import {
  completeOnboarding,
  createConfirmedAccount,
  createPostgresProject,
  sessionStorageKey,
} from './accounts';
import { openBrowser, type BrowserSession } from './browser';
import { buildFixture, dropPostgresDatabase, requiredUrl, withDatabase } from './explorerFixtures';

// A person reads a PostgreSQL project's schema as a diagram: lines for foreign keys, search
// dimming, the JOIN text of a line, box positions kept over a reload, the table explanation,
// and a schema diff against an empty second project that the generated DDL brings level.

const suffix = `${process.pid}_${Date.now() % 100000}`;
const SHOP_DB = `varnel_e2e_schema_${suffix}`;
const EMPTY_DB = `varnel_e2e_schema_empty_${suffix}`;

let browser: BrowserSession;
let pgServer: URL;
let shopProject: string;
const pageErrors: string[] = [];

beforeAll(async () => {
  pgServer = requiredUrl('VARNEL_TEST_PG_URL');
  buildFixture(withDatabase(pgServer, SHOP_DB), { small: true });
  execFileSync('psql', [pgServer.toString(), '-q', '-c', `CREATE DATABASE "${EMPTY_DB}"`], {
    stdio: 'pipe',
  });

  const session = await createConfirmedAccount(`schema-${suffix}@example.com`, 'schema pass 1');
  await completeOnboarding(session, 'Schema Works');
  shopProject = await createPostgresProject(session, 'Shop PG', withDatabase(pgServer, SHOP_DB));
  await createPostgresProject(session, 'Empty PG', withDatabase(pgServer, EMPTY_DB));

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
  if (pgServer) {
    dropPostgresDatabase(pgServer, SHOP_DB);
    dropPostgresDatabase(pgServer, EMPTY_DB);
  }
});

function eventually<T>(read: () => T | Promise<T>) {
  return expect.poll(read, { timeout: 30_000 });
}

const box = (page: Page, table: string) => page.locator(`.react-flow__node[data-id="${table}"]`);
const line = (page: Page, idStart: string) =>
  page.locator(`.react-flow__edge[data-id^="${idStart}:"]`);
const opacity = (l: Locator) => l.evaluate((e) => getComputedStyle(e).opacity);
const transformOf = (l: Locator) => l.evaluate((e) => (e as HTMLElement).style.transform);

async function openSchema(page: Page) {
  await page.goto(browser.url(`/project/${shopProject}/schema`));
  await page.getByRole('heading', { name: 'Schema Visualizer', level: 1 }).waitFor();
  await box(page, 'users').waitFor({ timeout: 30_000 });
}

describe('schema visualizer', () => {
  it('draws one line per foreign key and dims what the search does not match', async () => {
    const { page } = browser;
    await openSchema(page);
    await line(page, 'orders.user_id->users.id').waitFor();
    await line(page, 'api_keys.user_id->users.id').waitFor();
    expect(await line(page, 'orders.user_id->users.id').textContent()).toContain('user_id → id');

    await page.getByPlaceholder('Find table or column (e.g. users, user_id)').fill('key_hash');
    await eventually(() => opacity(box(page, 'users'))).toBe('0.1');
    expect(await opacity(box(page, 'api_keys'))).toBe('1');
    expect(await opacity(line(page, 'api_keys.user_id->users.id').locator('path').first())).toBe(
      '0.1',
    );
    await page.getByRole('button', { name: 'Clear', exact: true }).click();
    await eventually(() => opacity(box(page, 'users'))).toBe('1');
  });

  it('turns a clicked line into its JOIN query', async () => {
    const { page } = browser;
    await openSchema(page);
    // The label sits in the gap between two grid boxes, under their edges: click the line itself.
    await line(page, 'orders.user_id->users.id').dispatchEvent('click');
    const dialog = page.getByRole('dialog', { name: 'Generated JOIN Query' });
    await dialog.waitFor();
    expect(await dialog.getByTestId('dialog-text').textContent()).toBe(
      'select *\nfrom public.orders\njoin public.users\n  on public.orders.user_id = public.users.id\nlimit 100;',
    );
    await dialog.getByRole('button', { name: 'Close' }).first().click();
  });

  it('keeps dragged boxes where they were dropped after a reload', async () => {
    const { page } = browser;
    await openSchema(page);
    const users = box(page, 'users');
    const start = await users.boundingBox();
    if (!start) throw new Error('users box not drawn');
    await page.mouse.move(start.x + 30, start.y + 10);
    await page.mouse.down();
    await page.mouse.move(start.x + 130, start.y + 110, { steps: 8 });
    await page.mouse.up();
    const moved = await transformOf(users);
    const others = await transformOf(box(page, 'orders'));

    await page.reload();
    await box(page, 'users').waitFor({ timeout: 30_000 });
    expect(await transformOf(box(page, 'users'))).toBe(moved);
    expect(await transformOf(box(page, 'orders'))).toBe(others);
  });

  it('explains the selected table', async () => {
    const { page } = browser;
    await openSchema(page);
    await box(page, 'orders').click();
    await page.getByText('PK: id', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Explain this table' }).click();
    const dialog = page.getByRole('dialog', { name: 'Table Explanation' });
    const text = dialog.getByTestId('dialog-text');
    await eventually(() => text.textContent()).not.toBe('Generating...');
    const explanation = (await text.textContent()) ?? '';
    expect(explanation).toContain('users');
    expect(explanation).not.toBe('No explanation returned.');
    await dialog.getByRole('button', { name: 'Close' }).first().click();
  });

  it('brings an empty project level through the generated DDL', async () => {
    const { page } = browser;
    await openSchema(page);
    await page.getByRole('button', { name: 'Schema diff' }).click();
    const dialog = page.getByRole('dialog', { name: 'Schema Diff (Compare Projects)' });
    await dialog.getByRole('combobox', { name: 'Compare project' }).click();
    await page.getByRole('option', { name: 'Empty PG' }).click();
    await dialog.getByText('Missing in current: 0', { exact: true }).waitFor({ timeout: 30_000 });
    expect(await dialog.getByText(/^Missing in compare: \d+$/).textContent()).not.toBe(
      'Missing in compare: 0',
    );

    const statements = dialog.getByTestId('ddl-statements');
    await statements.waitFor({ timeout: 30_000 });
    expect(await statements.textContent()).toContain('CREATE TABLE');
    await dialog.getByRole('button', { name: 'Apply to Empty PG' }).click();
    const confirm = page.getByRole('alertdialog', { name: 'Apply to Empty PG?' });
    await confirm.getByRole('button', { name: 'Apply', exact: true }).click();

    for (const badge of [
      'Missing in compare: 0',
      'Missing in current: 0',
      'Changed tables: 0',
      'Rel missing in compare: 0',
      'Rel missing in current: 0',
    ]) {
      await dialog.getByText(badge, { exact: true }).waitFor({ timeout: 60_000 });
    }
    expect(pageErrors).toEqual([]);
  });
});
