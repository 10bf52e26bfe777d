import { afterEach, beforeEach, describe, expect, inject, it, vi } from 'vitest';
import type { Page } from 'playwright-core';
import {
  completeOnboarding,
  createConfirmedAccount,
  createPostgresProject,
  mailCount,
  nextMail,
  requestRecovery,
  sessionStorageKey,
  type StoredSession,
} from './accounts';
import { openBrowser, type BrowserSession } from './browser';

// Whole journeys through several pages and server round trips; a busy machine may need minutes.
vi.setConfig({ testTimeout: 180_000 });

let browser: BrowserSession;

beforeEach(async () => {
  browser = await openBrowser();
});

afterEach(async () => {
  await browser?.close();
});

function pathOf(page: Page): string {
  return new URL(page.url()).pathname;
}

async function waitForPath(page: Page, pathname: string) {
  await page.waitForURL((url) => url.pathname === pathname, { timeout: 60_000 });
}

async function toast(page: Page, text: string) {
  await page.getByText(text, { exact: true }).first().waitFor({ timeout: 60_000 });
}

async function signInThroughForm(page: Page, email: string, password: string, shot?: string) {
  await page.goto(browser.url('/login'));
  await page.getByLabel('Work Email').fill(email);
  await page.getByLabel('Password', { exact: true }).fill(password);
  if (shot) await browser.screenshot(shot);
  await page.getByRole('button', { name: 'Sign In', exact: true }).click();
}

async function signOutThroughSidebar(page: Page) {
  await page.getByRole('button', { name: 'Sign Out' }).click();
  await waitForPath(page, '/login');
}

/** Scrolls a legal panel to its end with the mouse wheel, as a reader would. */
async function readToTheEnd(page: Page) {
  const panel = page.getByTestId('legal-panel');
  await panel.hover();
  for (let i = 0; i < 50; i++) {
    const atEnd = await panel.evaluate(
      (el) => el.scrollTop + el.clientHeight >= el.scrollHeight - 1,
    );
    if (atEnd) return;
    await page.mouse.wheel(0, 2000);
    await page.waitForTimeout(50);
  }
  throw new Error('the legal panel never reached its end');
}

/** Asks for a reset mail on the reset page; answers how many mails the address had before. */
async function requestResetThroughForm(page: Page, email: string): Promise<number> {
  await page.goto(browser.url('/reset-password'));
  await page.getByLabel('Work Email').fill(email);
  const seen = await mailCount(email);
  await page.getByRole('button', { name: 'Send Reset Link' }).click();
  return seen;
}

async function setNewPassword(page: Page, password: string) {
  await page.getByLabel('New Password').fill(password);
  await page.getByLabel('Confirm Password').fill(password);
  await page.getByRole('button', { name: 'Reset Password' }).click();
}

async function typeCode(page: Page, code: string) {
  await page.getByLabel('Digit 1').click();
  await page.keyboard.type(code);
}

function postgresUrl(): string {
  const url = process.env.VARNEL_TEST_PG_URL;
  if (!url) {
    throw new Error(
      'VARNEL_TEST_PG_URL is not set: run `scripts/services start; eval "$(scripts/services env)"`',
    );
  }
  return url;
}

async function storedSession(page: Page): Promise<StoredSession> {
  const raw = await page.evaluate((key) => localStorage.getItem(key), sessionStorageKey());
  if (!raw) throw new Error('the interface holds no session');
  return JSON.parse(raw) as StoredSession;
}

describe('a new account', () => {
  it('signs up with the mailed code, passes the four onboarding steps and reaches the dashboard', async () => {
    const { page } = browser;
    const email = 'new-user@example.com';
    const pageErrors: string[] = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));

    await page.goto(browser.url('/signup'));
    await page.getByLabel('First Name').fill('Grace');
    await page.getByLabel('Last Name').fill('Hopper');
    await page.getByLabel('Work Email').fill(email);
    await page.getByLabel('Password', { exact: true }).fill('first password 1');
    await page.getByLabel('Country').click();
    await page.getByRole('option', { name: 'Kenya', exact: true }).click();
    await page.getByLabel(/I acknowledge that I accept the/).check();
    await browser.screenshot('accounts-signup-form');
    const seen = await mailCount(email);
    await page.getByRole('button', { name: 'Create Account' }).click();

    // The code arrives the way it does on a machine without mail: in the server's log.
    await waitForPath(page, '/onboarding/verify-otp');
    const mail = await nextMail(email, seen);
    expect(mail.code).toMatch(/^\d{6}$/);
    await page.getByText(email, { exact: true }).waitFor();
    await typeCode(page, mail.code!);
    await browser.screenshot('accounts-verify-code');
    await page.getByRole('button', { name: 'Verify Code' }).click();

    await waitForPath(page, '/onboarding/terms');
    await page.getByRole('heading', { name: 'Terms of Service' }).waitFor();
    const accept = page.getByRole('button', { name: 'I Accept & Continue' });
    expect(await accept.isDisabled()).toBe(true);
    await browser.screenshot('accounts-onboarding-1-terms');
    await readToTheEnd(page);
    await accept.click();

    await waitForPath(page, '/onboarding/warning');
    const acknowledge = page.getByRole('button', { name: 'I Understand & Accept Risks' });
    await acknowledge.waitFor();
    expect(await acknowledge.isDisabled()).toBe(true);
    await browser.screenshot('accounts-onboarding-2-warning');
    await readToTheEnd(page);
    await acknowledge.click();

    await waitForPath(page, '/onboarding/workspace');
    await page.getByLabel('Workspace Name').fill('Analytical Engines');
    await browser.screenshot('accounts-onboarding-3-workspace');
    await page.getByRole('button', { name: 'Continue to Workspace' }).click();

    await waitForPath(page, '/onboarding/loading');
    await page.getByText('Finalizing', { exact: true }).first().waitFor();
    await browser.screenshot('accounts-onboarding-4-finalizing');
    await toast(page, 'Welcome to Varnel! Analytical Engines is ready.');
    await waitForPath(page, '/add-project');

    await page.getByText('Select Database Provider').waitFor();
    await page.getByRole('link', { name: 'Dashboard' }).first().click();
    await waitForPath(page, '/');
    await page.getByText('Select Database Provider').waitFor({ state: 'detached' });
    await page.getByText('Analytical Engines').first().waitFor();
    await browser.screenshot('accounts-dashboard');
    expect(pageErrors).toEqual([]);

    // The profile now lets the user everywhere: a reload stays on the dashboard.
    await page.reload();
    await page.getByRole('button', { name: 'Sign Out' }).waitFor();
    expect(pathOf(page)).toBe('/');
  });
});

describe('an onboarded account', () => {
  const password = 'correct horse battery';

  async function onboardedAccount(email: string): Promise<StoredSession> {
    const session = await createConfirmedAccount(email, password);
    await completeOnboarding(session, 'Difference Engines');
    return session;
  }

  it('signs out and in, landing on the only project, else on the dashboard', async () => {
    const { page } = browser;
    const email = 'landing@example.com';
    const session = await onboardedAccount(email);

    const landings: [number, (id: string[]) => string][] = [
      [0, () => '/'],
      [1, (ids) => `/project/${ids[0]}`],
      [2, () => '/'],
    ];
    const ids: string[] = [];
    for (const [projects, expected] of landings) {
      while (ids.length < projects) {
        ids.push(await createPostgresProject(session, `Project ${ids.length + 1}`, postgresUrl()));
      }
      await signInThroughForm(page, email, password);
      await toast(page, 'Logged in successfully');
      await waitForPath(page, expected(ids));
      // The project pages have their own frame; sign out from the main one.
      if (projects === 1) await page.goto(browser.url('/'));
      await signOutThroughSidebar(page);
      // Signed out for real: the dashboard asks for sign-in again.
      await page.goto(browser.url('/'));
      await waitForPath(page, '/login');
    }
  });

  it('sets a new password through the e-mailed link', async () => {
    const { page } = browser;
    const email = 'reset-link@example.com';
    await onboardedAccount(email);

    const seen = await requestResetThroughForm(page, email);
    await toast(page, 'Password reset email sent! Check your inbox.');
    const mail = await nextMail(email, seen);
    expect(mail.link).toBeDefined();
    const link = new URL(mail.link!);
    expect(`${link.origin}${link.pathname}`).toBe(`${inject('backendUrl')}/auth/v1/verify`);
    expect(link.searchParams.get('redirect_to')).toBe(browser.url('/create-new-password'));

    // The backend verifies the link and redirects to the interface's page with the session in
    // the fragment; the page takes it from there and drops it from the address.
    await page.goto(link.toString());
    await waitForPath(page, '/create-new-password');
    await page.getByLabel('New Password').waitFor();
    expect(new URL(page.url()).hash).toBe('');
    expect(new URL(page.url()).origin).toBe(new URL(browser.url('/')).origin);
    await browser.screenshot('accounts-create-new-password');
    await setNewPassword(page, 'second password 2');
    await toast(page, 'Password updated successfully!');
    await waitForPath(page, '/login');

    await signInThroughForm(page, email, password);
    await toast(page, 'Invalid login credentials');
    expect(pathOf(page)).toBe('/login');
    await signInThroughForm(page, email, 'second password 2');
    await waitForPath(page, '/');

    // The link works once.
    const again = await fetch(link, { redirect: 'manual' });
    expect(again.headers.get('location') ?? '').toContain('error_code=otp_expired');

    // A foreign return address is dropped when the mail is requested, and a link edited to
    // carry one still hands no session to it.
    const foreign = 'https://evil.example/create-new-password';
    const before = await mailCount(email);
    await requestRecovery(email, foreign);
    const foreignLink = new URL((await nextMail(email, before)).link!);
    expect(foreignLink.searchParams.get('redirect_to')).toBeNull();
    foreignLink.searchParams.set('redirect_to', foreign);
    const answer = await fetch(foreignLink, { redirect: 'manual' });
    expect(answer.headers.get('location')).toBeNull();
    expect(await answer.text()).not.toContain('access_token');

    // The desktop app's origin is allowed: its link hands the session to the app's page, which
    // the desktop passes to the shell as a varnel:// address.
    const desktop = 'varnel://localhost/create-new-password';
    const count = await mailCount(email);
    await requestRecovery(email, desktop);
    const desktopLink = (await nextMail(email, count)).link!;
    expect(new URL(desktopLink).searchParams.get('redirect_to')).toBe(desktop);
    const handed = await fetch(desktopLink, { redirect: 'manual' });
    expect(handed.status).toBe(303);
    expect(handed.headers.get('location')).toMatch(
      /^varnel:\/\/localhost\/create-new-password#access_token=[^&]+&.*type=recovery/,
    );
  });

  it('sets a new password with the e-mailed six-digit code', async () => {
    const { page } = browser;
    const email = 'reset-code@example.com';
    await onboardedAccount(email);

    const seen = await requestResetThroughForm(page, email);
    await page.getByRole('link', { name: 'Enter the code' }).waitFor();
    await browser.screenshot('accounts-reset-requested');
    await page.getByRole('link', { name: 'Enter the code' }).click();
    await waitForPath(page, '/create-new-password');
    await page.getByRole('heading', { name: 'Enter your reset code' }).waitFor();
    expect(await page.getByLabel('Work Email').inputValue()).toBe(email);

    const mail = await nextMail(email, seen);
    await typeCode(page, mail.code!);
    await browser.screenshot('accounts-reset-code');
    await page.getByRole('button', { name: 'Verify Code' }).click();
    await setNewPassword(page, 'third password 3');
    await waitForPath(page, '/login');

    await signInThroughForm(page, email, 'third password 3');
    await waitForPath(page, '/');
  });
});

describe('the session gate', () => {
  it('sends a signed-in user who has not finished onboarding to the first step', async () => {
    const { page } = browser;
    const email = 'unfinished@example.com';
    await createConfirmedAccount(email, 'correct horse battery');

    await signInThroughForm(page, email, 'correct horse battery', 'accounts-signin-form');
    await waitForPath(page, '/onboarding/terms');
    for (const gated of ['/', '/settings/profile', '/add-project']) {
      await page.goto(browser.url(gated));
      await waitForPath(page, '/onboarding/terms');
    }
    const session = await storedSession(page);
    expect(session.user.email).toBe(email);
  });
});
