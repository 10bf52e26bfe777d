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
import { dropPostgresDatabase, requiredUrl, withDatabase } from './explorerFixtures';

// A person learns what changed and what failed: rows written straight into their PostgreSQL
// database become notifications, opening one leads to the table with its banner, "Mark all as
// read" clears the sidebar count, and a failing console query shows in the Logs Center.
// Needs the test databases: scripts/services start; eval "$(scripts/services env)".

const suffix = `${process.pid}_${Date.now() % 100000}`;
const DB = `varnel_e2e_notify_${suffix}`;

let pgServer: URL;
let session: StoredSession;
let projectId: string;
let browser: BrowserSession;
const pageErrors: string[] = [];

function psql(sql: string) {
  execFileSync('psql', [withDatabase(pgServer, DB), '-v', 'ON_ERROR_STOP=1', '-q', '-c', sql], {
    stdio: 'pipe',
  });
}

/** Waits for a value on a busy machine: the pages answer in seconds, not milliseconds. */
function eventually<T>(read: () => T | Promise<T>, timeout = 30_000) {
  return expect.poll(read, { timeout, interval: 1_000 });
}

interface NotificationRow {
  id: string;
  title: string;
  table_name: string | null;
  is_read: boolean;
}

/** The project's notifications as the signed-in user may read them. */
async function readNotifications(): Promise<NotificationRow[]> {
  const url = new URL('/rest/v1/notifications', inject('backendUrl'));
  url.searchParams.set('select', 'id,title,table_name,is_read');
  url.searchParams.set('project_id', `eq.${projectId}`);
  url.searchParams.set('order', 'created_at.desc');
  const response = await fetch(url, {
    headers: { apikey: inject('publishableKey'), Authorization: `Bearer ${session.access_token}` },
  });
  if (!response.ok) throw new Error(`notifications read failed: ${response.status}`);
  return (await response.json()) as NotificationRow[];
}

function syncNotifications() {
  return callFunction(session, 'project-proxy', {
    project_id: projectId,
    action: 'sync-insert-notifications',
  });
}

const mainNav = (page: Page) => page.getByLabel('Main navigation');

beforeAll(async () => {
  pgServer = requiredUrl('VARNEL_TEST_PG_URL');
  execFileSync('psql', [pgServer.toString(), '-q', '-c', `CREATE DATABASE ${DB}`], {
    stdio: 'pipe',
  });
  psql(
    'CREATE TABLE orders (id serial PRIMARY KEY, item text NOT NULL); ' +
      'CREATE TABLE "order items" (id serial PRIMARY KEY, qty int NOT NULL DEFAULT 1); ' +
      "INSERT INTO orders (item) VALUES ('first')",
  );
  session = await createConfirmedAccount(`notify-${suffix}@example.com`, 'notify pass 1');
  await completeOnboarding(session, 'Notify Works');
  projectId = await createPostgresProject(session, 'Notify PG', withDatabase(pgServer, DB));

  browser = await openBrowser();
  browser.page.on('pageerror', (error) => pageErrors.push(error.message));
  await browser.page.goto(browser.url('/terms'));
  await storeSession(browser.page, session);
}, 600_000);

afterAll(async () => {
  await browser?.close();
  if (pgServer) dropPostgresDatabase(pgServer, DB);
});

describe('pages before anything happened', () => {
  it('show their empty states', async () => {
    const { page } = browser;
    await page.goto(browser.url('/notifications'));
    await page.getByRole('heading', { name: 'Notifications', level: 1 }).waitFor();
    await page.getByText('No notifications yet').waitFor({ timeout: 30_000 });
    expect(await page.title()).toBe('Notifications | Varnel');
    await browser.screenshot('notifications-empty');

    await page.goto(browser.url(`/project/${projectId}/notifications`));
    await page.getByRole('heading', { name: 'Project Notifications' }).waitFor();
    await page.getByText('No project notifications yet').waitFor({ timeout: 30_000 });
    await browser.screenshot('project-notifications-empty');

    await page.goto(browser.url(`/project/${projectId}/logs`));
    await page.getByRole('heading', { name: 'Project Logs' }).waitFor();
    await page.getByText('Loading logs...').waitFor({ state: 'detached', timeout: 60_000 });
    await page.getByText(/^\d+ item\(s\)$/).waitFor();
    await browser.screenshot('project-logs');

    await page.goto(browser.url('/logs'));
    await page.getByRole('heading', { name: 'Logs Center' }).waitFor();
    await page.getByText(/^Event Stream \(\d+\)$/).waitFor({ timeout: 30_000 });
    await browser.screenshot('logs-center');
    expect(pageErrors).toEqual([]);
  });
});

describe('notifications from rows written into the database', () => {
  it('appear, open the table with its banner, and "Mark all as read" clears the count', async () => {
    // The first check only records where the tables stand.
    await syncNotifications();
    psql("INSERT INTO orders (item) VALUES ('second'), ('third')");
    psql('INSERT INTO "order items" (qty) VALUES (4)');

    // A check within half a minute of the previous one is skipped, so keep asking.
    await eventually(async () => {
      await syncNotifications().catch(() => undefined);
      return (await readNotifications()).map((n) => n.table_name).sort();
    }, 180_000).toEqual(['order items', 'orders']);
    const orders = (await readNotifications()).find((n) => n.table_name === 'orders');

    const { page } = browser;
    await page.goto(browser.url(`/project/${projectId}/notifications`));
    const list = page.getByRole('list', { name: 'Project notifications' });
    await list.getByText(orders!.title).waitFor({ timeout: 30_000 });
    expect(await list.getByText('NEW', { exact: true }).count()).toBe(2);
    await page
      .getByLabel('Project navigation')
      .getByRole('link', { name: 'Notifications (2)' })
      .waitFor({ timeout: 30_000 });
    await browser.screenshot('project-notifications');

    await list
      .getByRole('listitem')
      .filter({ hasText: orders!.title })
      .getByRole('button', {
        name: 'Open',
      })
      .click();
    await page.waitForURL(/\/table\/orders\?/);
    const target = new URL(page.url());
    expect(target.searchParams.get('notification')).toBe('new');
    expect(target.searchParams.get('notificationId')).toBe(orders!.id);
    await page
      .getByText(`You opened this table from a new notification (#${orders!.id.slice(0, 8)}).`)
      .waitFor({ timeout: 30_000 });
    await browser.screenshot('table-from-notification');
    await eventually(async () => (await readNotifications()).filter((n) => !n.is_read).length).toBe(
      1,
    );

    await page.goto(browser.url('/notifications'));
    await mainNav(page)
      .getByRole('link', { name: 'Notifications (1)' })
      .waitFor({ timeout: 30_000 });
    await page.getByText(`Notify PG - orders: ${orders!.title}`).waitFor();
    await browser.screenshot('notifications');
    await page.getByRole('button', { name: 'Mark all as read' }).click();
    await page.getByText('Marked 1 notification(s) as read').first().waitFor({ timeout: 20_000 });
    await mainNav(page).getByRole('link', { name: 'Notifications', exact: true }).waitFor();
    expect(await page.getByRole('button', { name: 'Mark all as read' }).isDisabled()).toBe(true);
    expect((await readNotifications()).every((n) => n.is_read)).toBe(true);
    expect(pageErrors).toEqual([]);
  }, 300_000);
});

describe('Logs Center', () => {
  it('lists a failing console query under ERROR', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${projectId}/query`));
    await page.getByRole('heading', { name: 'Unified Query Console' }).waitFor();
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Delete');
    await page.keyboard.type('select * from no_such_table_for_logs');
    await page.getByRole('button', { name: 'Run Query' }).click();
    await page
      .getByRole('alert')
      .filter({ hasText: 'no_such_table_for_logs' })
      .waitFor({ timeout: 30_000 });

    await page.goto(browser.url('/logs'));
    await page.getByRole('heading', { name: 'Logs Center' }).waitFor();
    await page.getByRole('combobox', { name: 'Log Level' }).click();
    await page.getByRole('option', { name: 'ERROR' }).click();
    const stream = page.getByRole('list', { name: 'Event stream' });
    await stream
      .getByText(/no_such_table_for_logs/)
      .first()
      .waitFor({ timeout: 30_000 });
    const row = page.getByTestId('log-row').filter({ hasText: 'no_such_table_for_logs' }).first();
    expect((await row.innerText()).toUpperCase()).toContain('ERROR');
    await browser.screenshot('logs-center-error');
    expect(pageErrors).toEqual([]);
  }, 120_000);
});
