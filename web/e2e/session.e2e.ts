import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { createConfirmedAccount, sessionStorageKey } from './accounts';
import { openBrowser, type BrowserSession } from './browser';

let browser: BrowserSession;

beforeEach(async () => {
  browser = await openBrowser();
});

afterEach(async () => {
  await browser?.close();
});

/** Waits until a page has rendered its heading (not the crash paragraph). */
async function rendered(page: Page) {
  await page.getByRole('heading').first().waitFor();
  expect(await page.locator('#root').innerText()).not.toContain(
    'Something went wrong. Please refresh the page.',
  );
}

describe('signed out', () => {
  it('a visit to the dashboard lands on the sign-in page', async () => {
    const { page } = browser;
    const pageErrors: string[] = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    const scripts: Promise<string>[] = [];
    page.on('response', (response) => {
      if (response.url().endsWith('.js')) scripts.push(response.text());
    });

    await page.goto(browser.url('/'));
    await page.waitForURL((url) => url.pathname === '/login');
    await rendered(page);
    await browser.screenshot('signed-out-root');
    expect(pageErrors).toEqual([]);

    // The sign-in page downloads none of the heavy libraries of later pages.
    const code = (await Promise.all(scripts)).join('\n');
    expect(code.length).toBeGreaterThan(0);
    for (const marker of ['recharts-', 'jsPDF', 'html2canvas', 'cm-editor', 'react-flow__']) {
      expect(code, marker).not.toContain(marker);
    }

    // A replace, not a push: Back leaves the sign-in page without bouncing through "/".
    await page.goBack();
    expect(new URL(page.url()).pathname).not.toBe('/');
  });

  it('a deep gated address survives a reload and still asks for sign-in', async () => {
    const { page } = browser;
    await page.goto(browser.url('/project/any-id/tables'));
    await page.waitForURL((url) => url.pathname === '/login');
    await page.reload();
    await rendered(page);
    expect(new URL(page.url()).pathname).toBe('/login');
  });

  it('an unknown address shows the not-found page', async () => {
    const { page } = browser;
    await page.goto(browser.url('/no/such/page'));
    await page.getByRole('heading', { name: '404' }).waitFor();
    expect(await page.title()).toBe('404 - Page Not Found | Varnel');
  });
});

describe('signed in, onboarding not finished', () => {
  async function signIn(page: Page, email: string) {
    const session = await createConfirmedAccount(email, 'correct horse battery');
    // The persisted session is what a restart of the window would find.
    await page.goto(browser.url('/terms'));
    await page.evaluate(([key, value]) => localStorage.setItem(key, value), [
      sessionStorageKey(),
      JSON.stringify(session),
    ] as const);
  }

  it('the dashboard sends the user to the first onboarding step', async () => {
    const { page } = browser;
    await signIn(page, 'gate-1@example.com');
    await page.goto(browser.url('/'));
    await page.waitForURL((url) => url.pathname === '/onboarding/terms');
    await rendered(page);
    await browser.screenshot('onboarding-redirect');
  });

  it('the set-password page stays reachable', async () => {
    const { page } = browser;
    await signIn(page, 'gate-2@example.com');
    await page.goto(browser.url('/auth/set-password'));
    await rendered(page);
    expect(new URL(page.url()).pathname).toBe('/auth/set-password');
  });
});
