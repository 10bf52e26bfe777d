import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { inject } from 'vitest';

export interface BrowserSession {
  context: BrowserContext;
  page: Page;
  /** Absolute address of a path of the interface. */
  url: (path: string) => string;
  screenshot: (name: string) => Promise<string>;
  close: () => Promise<void>;
}

/** A fresh Chromium profile (empty local storage, so signed out) on the built interface. */
export async function openBrowser(): Promise<BrowserSession> {
  const profile = await mkdtemp(join(tmpdir(), 'varnel-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.VARNEL_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const appUrl = inject('appUrl');
  const artifactsDir = inject('artifactsDir');

  return {
    context,
    page,
    url: (path) => new URL(path, appUrl).toString(),
    async screenshot(name) {
      await mkdir(artifactsDir, { recursive: true });
      const file = join(artifactsDir, `${name}.png`);
      await page.screenshot({ path: file });
      return file;
    },
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}
