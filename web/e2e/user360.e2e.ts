import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  completeOnboarding,
  createConfirmedAccount,
  createPostgresProject,
  storeSession,
} from './accounts';
import { openBrowser, type BrowserSession } from './browser';
import { buildFixture, dropPostgresDatabase, requiredUrl, withDatabase } from './explorerFixtures';

// A person sets up User 360 on a PostgreSQL project (manual links found by the foreign-key
// scan), finds a user, opens their profile and prints it; no stored credential may show.
// Needs the test databases: scripts/services start; eval "$(scripts/services env)".

const suffix = `${process.pid}_${Date.now() % 100000}`;
const PG_DB = `varnel_e2e_user360_${suffix}`;
// Values of the fixture's credential columns (api_keys.key_hash).
const SECRET_VALUES = /sha256\$|key-hash-000/;

let browser: BrowserSession;
let pgServer: URL;
let projectId: string;
const pageErrors: string[] = [];

beforeAll(async () => {
  pgServer = requiredUrl('VARNEL_TEST_PG_URL');
  buildFixture(withDatabase(pgServer, PG_DB), { small: true });
  const session = await createConfirmedAccount(`user360-${suffix}@example.com`, 'user360 pass 1');
  await completeOnboarding(session, 'User 360 Works');
  projectId = await createPostgresProject(session, 'Support PG', withDatabase(pgServer, PG_DB));
  browser = await openBrowser();
  browser.page.on('pageerror', (error) => pageErrors.push(error.message));
  await browser.page.goto(browser.url('/terms'));
  await storeSession(browser.page, session);
}, 600_000);

afterAll(async () => {
  await browser?.close();
  if (pgServer) dropPostgresDatabase(pgServer, PG_DB);
});

const main = (page: Page) => page.getByRole('main');
const wait = { timeout: 30_000 };

it('sets up manual links with the foreign-key scan', async () => {
  const { page } = browser;
  await page.goto(browser.url(`/project/${projectId}/user360`));
  await page.getByRole('heading', { name: 'Set Up User 360°' }).waitFor(wait);
  await page.getByRole('link', { name: /Get Started/ }).click();

  await page.getByText('1. Base User Table').waitFor(wait);
  await page.getByLabel('Display Name Column (Optional)').fill('full_name');
  // The fixture's user table has no picture column.
  await page.getByLabel('Avatar URL Column (Optional)').fill('');
  await page.getByRole('button', { name: /Next Step/ }).click();
  await page.getByRole('radio', { name: /Manual Configuration/ }).click();
  await browser.screenshot('user360-setup-mode');
  await page.getByRole('button', { name: /Save Configuration/ }).click();

  await page.getByText('No related tables configured.').waitFor(wait);
  await page.getByRole('button', { name: /Scan Schema for FKs/ }).click();
  const links = page.getByRole('list', { name: 'Related tables' });
  await expect
    .poll(async () => (await links.getByRole('listitem').allTextContents()).sort(), wait)
    .toEqual([
      'api_keysapi_keys.user_id → users.id',
      'ordersorders.user_id → users.id',
      'support_ticketssupport_tickets.user_id → users.id',
    ]);
  await browser.screenshot('user360-setup-links');
});

it('lists and searches the users', async () => {
  const { page } = browser;
  await page.getByRole('button', { name: /Finish & View Profiles/ }).click();
  await page.getByRole('heading', { name: 'User 360° Profiles' }).waitFor(wait);
  const cards = page.getByTestId('user360-users').getByRole('link');
  await expect.poll(() => cards.count(), wait).toBe(6);
  await expect.poll(() => page.getByTestId('user360-total').textContent()).toBe('6');
  await browser.screenshot('user360-list');

  await page.getByRole('textbox', { name: 'Search users' }).fill('ada');
  await expect.poll(() => cards.count()).toBe(6);
  await page.getByRole('textbox', { name: 'Search users' }).press('Enter');
  await expect.poll(() => cards.count(), wait).toBe(1);
  await expect.poll(() => cards.first().textContent()).toContain('Ada Lovelace');
});

it('shows a profile with a tab per related table and no credential', async () => {
  const { page } = browser;
  await page.getByTestId('user360-users').getByRole('link').first().click();
  await page.getByTestId('user360-name').waitFor(wait);
  expect(await page.getByTestId('user360-name').textContent()).toBe('Ada Lovelace');
  const tabs = await page.getByRole('tab').allTextContents();
  expect(tabs.sort()).toEqual(['Api keys2', 'Orders2', 'Overview', 'Support tickets2']);
  expect(await page.getByText('Total Records').isVisible()).toBe(true);

  await page.getByRole('tab', { name: /Api keys/ }).click();
  const panel = page.getByRole('tabpanel');
  await panel.getByRole('columnheader', { name: 'label' }).waitFor(wait);
  expect(await panel.getByRole('columnheader').allTextContents()).toEqual([
    'id',
    'user_id',
    'label',
    'created_at',
  ]);
  await browser.screenshot('user360-profile-api-keys');

  await page.getByRole('tab', { name: /Support tickets/ }).click();
  await page.getByRole('tabpanel').getByText('Refund for order 2').waitFor(wait);
  await page.getByRole('tab', { name: 'Overview' }).click();
  await page.getByTestId('user360-details').waitFor(wait);
  await browser.screenshot('user360-profile');
  expect(await main(page).innerText()).not.toMatch(SECRET_VALUES);
});

it('prints the profile as a report without the frame or any credential', async () => {
  const { page } = browser;
  await page.evaluate(() => {
    const w = window as unknown as { printed: number };
    w.printed = 0;
    window.print = () => {
      w.printed += 1;
    };
  });
  await page.getByRole('button', { name: /Export PDF/ }).click();
  expect(await page.evaluate(() => (window as unknown as { printed: number }).printed)).toBe(1);

  await page.emulateMedia({ media: 'print' });
  try {
    const report = page.getByTestId('user360-print');
    await report.waitFor({ state: 'visible', ...wait });
    expect(await page.locator('[data-slot="sidebar"]').isVisible()).toBe(false);
    expect(await page.getByRole('button', { name: /Export PDF/ }).isVisible()).toBe(false);
    expect(await page.getByRole('tablist').isVisible()).toBe(false);
    const text = await page.locator('body').innerText();
    expect(text).toContain('support tickets (2)');
    expect(text).toContain('api keys (2)');
    expect(text).not.toMatch(SECRET_VALUES);
    expect(text).not.toContain('key_hash');
    await page.screenshot({
      path: join(inject('artifactsDir'), 'user360-print.png'),
      fullPage: true,
    });
    const pdf = await page.pdf({ format: 'A4' });
    expect(pdf.subarray(0, 5).toString()).toBe('%PDF-');
    await writeFile(join(inject('artifactsDir'), 'user360-print.pdf'), pdf);
  } finally {
    await page.emulateMedia({ media: 'screen' });
  }
  expect(pageErrors).toEqual([]);
});

it('says so when the profile address names no user', async () => {
  const { page } = browser;
  await page.goto(browser.url(`/project/${projectId}/user360/999999`));
  await page.getByText('Failed to load profile').waitFor(wait);
  expect(await page.getByRole('alert').innerText()).toContain('User not found');
  expect(pageErrors).toEqual([]);
});
