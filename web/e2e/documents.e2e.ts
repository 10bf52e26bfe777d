import { afterEach, beforeEach, expect, it } from 'vitest';
import { openBrowser, type BrowserSession } from './browser';

// The documents linked from sign-up and the sign-in footer, each opened by its address in a
// fresh browser profile: the route's code must load on its own, without a session.

let browser: BrowserSession;

beforeEach(async () => {
  browser = await openBrowser();
});

afterEach(async () => {
  await browser?.close();
});

it.each([
  { path: '/terms', heading: 'Terms of Service', title: 'Terms of Service | Varnel', sections: 17 },
  { path: '/privacy', heading: 'Privacy Notice', title: 'Privacy Notice | Varnel', sections: 6 },
  { path: '/warning', heading: 'Beta Warning', title: 'Beta Warning | Varnel', sections: 10 },
  {
    path: '/article',
    heading: 'Getting Started with Varnel',
    title: 'Getting Started | Varnel',
    sections: 7,
  },
])('$path renders from a cold start', async ({ path, heading, title, sections }) => {
  const { page } = browser;
  const pageErrors: string[] = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));

  await page.goto(browser.url(path));
  await page.getByRole('heading', { level: 1, name: heading }).waitFor();
  expect(await page.title()).toBe(title);
  const headings = await page.locator('article').getByRole('heading', { level: 3 }).allInnerTexts();
  expect(headings.filter((text) => text !== 'Definitions')).toHaveLength(sections);
  if (path === '/terms') expect(headings.at(-1)).toBe('17. Contact information');
  // Public: nobody is sent to the sign-in page, and the frame's footer is there.
  expect(new URL(page.url()).pathname).toBe(path);
  await page.getByRole('link', { name: 'View Privacy' }).waitFor();
  await browser.screenshot(`document${path.replace('/', '-')}`);
  expect(pageErrors).toEqual([]);
});
