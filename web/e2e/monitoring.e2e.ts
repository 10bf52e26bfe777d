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

// A person watches a PostgreSQL project: the workspace monitoring page counts the statements run
// in the SQL console, the project page draws today's curve, and the dashboard and the project
// overview show the activity feed. Needs the test databases: scripts/services start;
// eval "$(scripts/services env)".

const suffix = `${process.pid}_${Date.now() % 100000}`;
const PG_DB = `varnel_e2e_monitoring_${suffix}`;
// A zone half an hour off UTC, so a label taken from the UTC text could never pass for local.
const VIEWER_ZONE = 'Asia/Kolkata';

let browser: BrowserSession;
let pgServer: URL;
let projectId: string;
const pageErrors: string[] = [];

beforeAll(async () => {
  pgServer = requiredUrl('VARNEL_TEST_PG_URL');
  buildFixture(withDatabase(pgServer, PG_DB), { small: true });
  const session = await createConfirmedAccount(`monitor-${suffix}@example.com`, 'monitor pass 1');
  await completeOnboarding(session, 'Watch Works');
  projectId = await createPostgresProject(session, 'Watched PG', withDatabase(pgServer, PG_DB));

  browser = await openBrowser();
  browser.page.on('pageerror', (error) => pageErrors.push(error.message));
  const cdp = await browser.context.newCDPSession(browser.page);
  await cdp.send('Emulation.setTimezoneOverride', { timezoneId: VIEWER_ZONE });
  await browser.page.goto(browser.url('/terms'));
  await storeSession(browser.page, session);
}, 600_000);

afterAll(async () => {
  await browser?.close();
  if (pgServer) dropPostgresDatabase(pgServer, PG_DB);
});

function eventually<T>(read: () => T | Promise<T>, options: { timeout?: number } = {}) {
  return expect.poll(read, { timeout: 45_000, interval: 1_000, ...options });
}

/** The number a counter card shows ("1,234" reads as 1234). */
async function counter(page: Page, label: string): Promise<number> {
  const text = await page.getByRole('main').getByLabel(label, { exact: true }).innerText();
  return Number(/([\d,]+)/.exec(text.replace(label, ''))?.[1].replace(/,/g, '') ?? NaN);
}

async function runSql(page: Page, sql: string) {
  const editor = page.locator('.cm-content');
  await editor.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type(sql);
  await page.getByRole('button', { name: 'Run Query' }).click();
}

async function openMonitoring(page: Page) {
  await page.goto(browser.url('/monitoring'));
  await page.getByText('Project: Watched PG').waitFor({ timeout: 30_000 });
  // The first answer has arrived once the status is no longer the placeholder.
  await eventually(() => page.getByTestId('monitoring-status').innerText()).not.toBe('Status: —');
}

describe('monitoring', () => {
  it('counts the statements run in the SQL console on the workspace page', async () => {
    const { page } = browser;
    await openMonitoring(page);
    const queriesBefore = await counter(page, 'Queries Today');
    const errorsBefore = await counter(page, 'Errors');

    await page.goto(browser.url(`/project/${projectId}/query`));
    await page.getByRole('heading', { name: 'Unified Query Console' }).waitFor();
    await runSql(page, 'select count(*) from users');
    await page.getByRole('grid', { name: 'Query result' }).waitFor({ timeout: 30_000 });
    await runSql(page, 'select * from monitoring_missing_table');
    await page
      .getByRole('alert')
      .filter({ hasText: 'monitoring_missing_table' })
      .waitFor({ timeout: 30_000 });

    await openMonitoring(page);
    await eventually(() => counter(page, 'Queries Today')).toBeGreaterThanOrEqual(
      queriesBefore + 2,
    );
    await eventually(() => counter(page, 'Errors')).toBeGreaterThanOrEqual(errorsBefore + 1);
    await browser.screenshot('monitoring-workspace');

    await page.getByRole('tab', { name: 'Recent Errors' }).click();
    await page
      .getByRole('main')
      .getByText(/monitoring_missing_table/)
      .first()
      .waitFor({ timeout: 30_000 });
    await browser.screenshot('monitoring-workspace-errors');
  });

  it("draws today's queries and errors on the project page, labelled in local time", async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${projectId}/monitoring`));
    await page.getByRole('heading', { name: 'Project Monitoring' }).waitFor({ timeout: 30_000 });
    const chart = page.getByTestId('queries-errors-chart');
    // Two curves: queries and errors.
    await eventually(() => chart.locator('.recharts-line-curve').count()).toBe(2);
    const tickLabels = chart.locator(
      '.recharts-xAxis-tick-labels .recharts-cartesian-axis-tick-value',
    );
    // The axis draws its labels into a separate layer, a frame after the curves.
    await eventually(() => tickLabels.count()).toBeGreaterThan(0);
    const ticks = await tickLabels.allTextContents();
    // The series is hourly in UTC; in a zone 5:30 ahead every label ends in :30.
    for (const tick of ticks) expect(tick).toMatch(/^\d{2}:30$/);
    expect(await counter(page, 'Total queries today')).toBeGreaterThanOrEqual(2);
    await browser.screenshot('monitoring-project');
  });
});

describe('the activity feed', () => {
  it('lists the console statements on the dashboard and the project overview', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${projectId}/query`));
    await page.getByRole('heading', { name: 'Unified Query Console' }).waitFor();
    await runSql(page, 'create table feed_probe (id int)');
    await page
      .getByTestId('result-json')
      .or(page.getByRole('grid', { name: 'Query result' }))
      .first()
      .waitFor({ timeout: 30_000 });

    await page.goto(browser.url('/'));
    const feed = page.getByRole('list', { name: 'Recent activity' });
    await feed.waitFor({ timeout: 30_000 });
    await eventually(() =>
      feed.getByTestId('activity-item').filter({ hasText: 'CREATE table feed_probe' }).count(),
    ).toBe(1);
    const created = feed
      .getByTestId('activity-item')
      .filter({ hasText: 'CREATE table feed_probe' });
    expect(await created.innerText()).toMatch(/Schema Changed/);
    expect(await created.innerText()).not.toMatch(/about /);
    await page.getByRole('heading', { name: 'Activity Feed' }).scrollIntoViewIfNeeded();
    await browser.screenshot('activity-feed-dashboard');

    await page.goto(browser.url(`/project/${projectId}`));
    const projectFeed = page.getByTestId('activity-feed-slot');
    await eventually(() =>
      projectFeed.getByTestId('activity-item').filter({ hasText: 'feed_probe' }).count(),
    ).toBe(1);
    await projectFeed.scrollIntoViewIfNeeded();
    await browser.screenshot('activity-feed-project');
    expect(pageErrors).toEqual([]);
  });
});
