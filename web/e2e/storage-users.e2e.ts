import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { callFunction, completeOnboarding, createConfirmedAccount, storeSession } from './accounts';
import { openBrowser, type BrowserSession } from './browser';

// A person browses a Supabase project served by the platform fake: the bucket "media" with a
// folder "avatars" holding a picture and a text file, and the project's two auth users (see
// e2e/fixtures/protocol-fakes.json). The fake's address is plain http on loopback, as a local
// Supabase stack's is.

const suffix = `${process.pid}_${Date.now() % 100000}`;
let browser: BrowserSession;
let projectId: string;
const pageErrors: string[] = [];

beforeAll(async () => {
  const session = await createConfirmedAccount(`storage-${suffix}@example.com`, 'storage pass 1');
  await completeOnboarding(session, 'Storage Works');
  const { url, anonKey, serviceRoleKey } = inject('fakes').supabase;
  const answer = await callFunction(session, 'project-secure', {
    action: 'create-project',
    payload: {
      name: 'Media Supabase',
      db_provider: 'supabase',
      workspace_id: null,
      theme_color: 'green',
      credentials: { supabase_url: url, anon_key: anonKey, service_role_key: serviceRoleKey },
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

const main = (page: Page) => page.getByRole('main');
const files = (page: Page) => main(page).getByRole('table', { name: 'Files' });

/** The names in the first column of the file table, in order. */
function shownNames(page: Page): Promise<string[]> {
  return files(page)
    .locator('tbody tr td:first-child')
    .evaluateAll((cells) => cells.map((c) => c.textContent?.trim() ?? ''));
}

function eventually<T>(read: () => T | Promise<T>) {
  return expect.poll(read, { timeout: 30_000 });
}

describe('a Supabase project', () => {
  it('walks a bucket folder by folder and previews a picture and a text file', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${projectId}/storage`));
    await main(page).getByText('1 buckets').waitFor({ timeout: 60_000 });
    await main(page).getByText('Private').waitFor();
    await browser.screenshot('storage-buckets');

    await main(page).getByRole('button', { name: /media/ }).click();
    await eventually(() => shownNames(page)).toEqual(['avatars', 'readme.md']);
    await main(page).getByRole('cell', { name: 'avatars' }).click();
    await eventually(() => shownNames(page)).toEqual(['badge.png', 'notes.txt']);
    const breadcrumb = main(page).getByRole('navigation', { name: 'Breadcrumb' });
    await expect(breadcrumb.innerText()).resolves.toMatch(/Storage\s*media\s*avatars/);
    await browser.screenshot('storage-folder');

    const view = (name: string) =>
      files(page)
        .getByRole('row')
        .filter({ hasText: name })
        .getByRole('button', { name: 'View file' })
        .click();

    await view('badge.png');
    const picture = page.getByRole('dialog', { name: 'badge.png' }).getByRole('img');
    // The picture really arrived through its signed address: it has its 48 pixels of width.
    await eventually(() => picture.evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBe(
      48,
    );
    await browser.screenshot('storage-image-preview');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });

    await view('notes.txt');
    const text = page.getByRole('dialog', { name: 'notes.txt' }).getByTestId('file-text');
    await eventually(() => text.innerText()).toContain('Avatars are square PNG files.');
    const download = page.getByRole('dialog').getByRole('link', { name: 'Download' });
    await expect(download.getAttribute('href')).resolves.toContain('download=notes.txt');
    await browser.screenshot('storage-text-preview');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });

    const back = main(page).getByRole('button', { name: 'Back' });
    await back.click();
    await eventually(() => shownNames(page)).toEqual(['avatars', 'readme.md']);
    await back.click();
    await main(page).getByText('1 buckets').waitFor();
    expect(pageErrors).toEqual([]);
  });

  it('lists the auth users and shows one in full', async () => {
    const { page } = browser;
    await page.goto(browser.url(`/project/${projectId}/users`));
    const table = main(page).getByRole('table', { name: 'Users' });
    await table.getByText('ada@example.test').waitFor({ timeout: 60_000 });
    await main(page).getByText('2 users').waitFor();
    await browser.screenshot('users-list');

    await table
      .getByRole('row')
      .filter({ hasText: 'ada@example.test' })
      .getByRole('button', { name: 'Details' })
      .click();
    const dialog = page.getByRole('dialog', { name: 'User Details' });
    await dialog.getByText('6f1c2a4e-0000-4000-8000-000000000001').waitFor();
    const shown = await dialog.innerText();
    expect(shown).toMatch(/Provider\s*email/);
    expect(shown).toMatch(/Email Confirmed\s*✓ Confirmed/);
    expect(shown).toMatch(/Last Sign In\s*Jan 5, 2026 \d\d:\d\d/);
    await browser.screenshot('users-details');
    expect(pageErrors).toEqual([]);
  });
});
