import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { callFunction, completeOnboarding, createConfirmedAccount, storeSession } from './accounts';
import { openBrowser, type BrowserSession } from './browser';

// A person explores a Firebase project served by the Firestore / Identity Toolkit fake: the
// posts collection page by page, the auth users page by page with search and a new user, and a
// collection created from a template that then shows in the sidebar. The fixture holds 60
// posts and 120 auth users (see e2e/fixtures/protocol-fakes.json).

const suffix = `${process.pid}_${Date.now() % 100000}`;
let browser: BrowserSession;
let projectId: string;
const pageErrors: string[] = [];

beforeAll(async () => {
  const session = await createConfirmedAccount(`firebase-${suffix}@example.com`, 'firebase pass 1');
  await completeOnboarding(session, 'Firebase Works');
  const { projectId: firebaseProject, serviceAccount } = inject('fakes').firebase;
  const answer = await callFunction(session, 'project-secure', {
    action: 'create-project',
    payload: {
      name: 'Blog Firebase',
      db_provider: 'firebase',
      workspace_id: null,
      theme_color: 'green',
      credentials: {
        firebase_service_account: serviceAccount,
        firebase_project_id: firebaseProject,
      },
    },
  });
  const project = Array.isArray(answer.project) ? answer.project[0] : answer.project;
  const id = (project as { id?: unknown } | undefined)?.id;
  if (typeof id !== 'string') throw new Error(`no project id in ${JSON.stringify(answer)}`);
  projectId = id;

  browser = await openBrowser();
  browser.page.on('pageerror', (error) => pageErrors.push(error.message));
  await browser.page.goto(browser.url('/terms'));
  await storeSession(browser.page, session);
}, 300_000);

afterAll(async () => {
  await browser?.close();
});

/** Waits for a value on a busy machine: the pages answer in seconds, not milliseconds. */
function eventually<T>(read: () => T | Promise<T>) {
  return expect.poll(read, { timeout: 30_000 });
}

const main = (page: Page) => page.getByRole('main');

/** The uids shown in the auth users table, as their 12-character previews' hover titles. */
function shownUids(page: Page): Promise<string[]> {
  return page
    .getByRole('table', { name: 'Authentication users' })
    .locator('tbody tr td:first-child')
    .evaluateAll((cells) => cells.map((c) => c.getAttribute('title') ?? ''));
}

const uid = (i: number) => `UidE2e${String(i).padStart(3, '0')}abcdefghijk`;

describe('a Firebase project', () => {
  it('pages the posts collection 25 documents at a time by tokens', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${projectId}/tables`));
    const grid = page.getByRole('grid', { name: 'Rows' });
    await grid.getByText('post-001', { exact: true }).waitFor({ timeout: 60_000 });
    const next = main(page).getByRole('button', { name: 'Next' });

    await next.click();
    await main(page).getByText('Page 2', { exact: true }).waitFor();
    await grid.getByText('post-026', { exact: true }).waitFor({ timeout: 30_000 });
    await next.click();
    await main(page).getByText('Page 3', { exact: true }).waitFor();
    await grid.getByText('post-051', { exact: true }).waitFor({ timeout: 30_000 });
    await eventually(() => next.isDisabled()).toBe(true);
    await expect(grid.getByText('post-001', { exact: true }).count()).resolves.toBe(0);

    await main(page).getByRole('button', { name: 'Previous' }).click();
    await grid.getByText('post-026', { exact: true }).waitFor({ timeout: 30_000 });
  });

  it('pages the auth users 50, 50 and 20, searches a page by phone, and creates a user', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${projectId}/firebase-auth`));
    await main(page).getByText('120 total').waitFor({ timeout: 60_000 });
    await eventually(() => shownUids(page).then((u) => u.length)).toBe(50);
    expect((await shownUids(page))[0]).toBe(uid(1));
    await browser.screenshot('firebase-auth-users');

    const next = main(page).getByRole('button', { name: 'Next' });
    await next.click();
    await eventually(() => shownUids(page).then((u) => u[0])).toBe(uid(51));
    expect(await shownUids(page)).toHaveLength(50);
    await next.click();
    await eventually(() => shownUids(page).then((u) => u.length)).toBe(20);
    expect(await next.isDisabled()).toBe(true);

    // Users 101…119 with odd numbers have phones +2547000001xx.
    await page.getByLabel('Search users').fill('+2547000001');
    await eventually(() => shownUids(page)).toEqual(
      [101, 103, 105, 107, 109, 111, 113, 115, 117, 119].map(uid),
    );
    await main(page).getByText('10 users on this page').waitFor();
    await page.getByLabel('Search users').fill('');

    await main(page).getByRole('button', { name: 'Create User' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Email Address').fill(`new-${suffix}@example.test`);
    await dialog.getByLabel('Password').fill('fresh pass 1');
    await dialog.getByLabel('Display Name (Optional)').fill('New Person');
    await dialog.getByRole('button', { name: 'Create User' }).click();
    await page.getByText('User created successfully!').first().waitFor({ timeout: 30_000 });
    await main(page).getByText('121 total').waitFor({ timeout: 30_000 });
  });

  it('creates blog_posts from the Blog Posts template and shows it in the sidebar', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${projectId}/firebase-create-collection`));
    await main(page).getByRole('button', { name: 'New Collection' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: /Blog Posts/ }).click();
    await eventually(() => dialog.getByLabel('Collection Name *').inputValue()).toBe('blog_posts');
    await browser.screenshot('firebase-create-collection');
    await dialog.getByRole('button', { name: 'Create Collection' }).click();
    await page.getByText('Collection "blog_posts" created successfully!').first().waitFor({
      timeout: 30_000,
    });
    const sidebar = page.getByLabel('Project navigation');
    await sidebar
      .locator(`a[href$="/project/${projectId}/table/blog_posts"]`)
      .first()
      .waitFor({ timeout: 30_000 });
  });

  it('raised no page errors', () => {
    expect(pageErrors).toEqual([]);
  });
});
