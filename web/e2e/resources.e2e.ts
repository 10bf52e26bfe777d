import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  callFunction,
  completeOnboarding,
  createConfirmedAccount,
  createPostgresProject,
  storeSession,
} from './accounts';
import { openBrowser, type BrowserSession } from './browser';
import { buildFixture, dropPostgresDatabase, requiredUrl, withDatabase } from './explorerFixtures';

// A person creates resources in two projects: a table from a template plus a column preset in
// a PostgreSQL project (it appears in the sidebar and really exists with its types), and a
// server function in a Supabase project served by the platform fake, which they then load,
// edit and deploy again. Needs the test databases: scripts/services start; eval "$(scripts/services env)".

const suffix = `${process.pid}_${Date.now() % 100000}`;
const PG_DB = `varnel_e2e_resources_${suffix}`;
const SLUG = `greeter-${suffix.replace(/_/g, '-')}`;

let browser: BrowserSession;
let pgServer: URL;
let pgProject: string;
let supabaseProject: string;
const pageErrors: string[] = [];

beforeAll(async () => {
  pgServer = requiredUrl('VARNEL_TEST_PG_URL');
  buildFixture(withDatabase(pgServer, PG_DB), { small: true });

  const session = await createConfirmedAccount(`resources-${suffix}@example.com`, 'resources 1');
  await completeOnboarding(session, 'Resource Works');
  pgProject = await createPostgresProject(session, 'Ledger PG', withDatabase(pgServer, PG_DB));

  const { url, anonKey, serviceRoleKey, managementToken } = inject('fakes').supabase;
  const answer = await callFunction(session, 'project-secure', {
    action: 'create-project',
    payload: {
      name: 'Functions Supabase',
      db_provider: 'supabase',
      workspace_id: null,
      theme_color: 'green',
      credentials: {
        supabase_url: url,
        anon_key: anonKey,
        service_role_key: serviceRoleKey,
        management_api_key: managementToken,
      },
    },
  });
  const project = Array.isArray(answer.project) ? answer.project[0] : answer.project;
  const id = (project as { id?: unknown } | undefined)?.id;
  if (typeof id !== 'string') throw new Error(`no project id in ${JSON.stringify(answer)}`);
  supabaseProject = id;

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

/** Waits for the toast with exactly this title. */
async function toast(page: Page, title: string) {
  await page.getByText(title, { exact: true }).first().waitFor({ timeout: 30_000 });
}

async function openPage(page: Page, projectId: string) {
  await page.goto(browser.url(`/project/${projectId}/create-resources`));
  await page.getByRole('heading', { name: 'Create Resources', level: 1 }).waitFor({
    timeout: 60_000,
  });
}

/** The columns of a table as "name type nullable", read straight from the database. */
function columnsOf(table: string): string[] {
  // Sent on standard input: psql substitutes :'t' (quoted) only there, not in -c text.
  const sql = `SELECT c.column_name || ' ' || format_type(a.atttypid, a.atttypmod) || ' ' || c.is_nullable
    FROM information_schema.columns c
    JOIN pg_attribute a ON a.attrelid = ('public.' || quote_ident(c.table_name))::regclass
                       AND a.attname = c.column_name
   WHERE c.table_schema = 'public' AND c.table_name = :'t' ORDER BY c.ordinal_position;`;
  const out = execFileSync('psql', [withDatabase(pgServer, PG_DB), '-XAtq', '-v', `t=${table}`], {
    encoding: 'utf8',
    input: sql,
  });
  return out.trim().split('\n').filter(Boolean);
}

describe('Create Resources', () => {
  it('creates a table from a template and a preset; the sidebar lists it', async () => {
    const { page } = browser;
    await openPage(page, pgProject);
    // Only the table card: server functions belong to Supabase projects.
    await main(page).getByText('Create Database Table').waitFor();
    expect(await main(page).getByText('Create Edge Function').count()).toBe(0);

    await main(page).getByRole('button', { name: '📋 Browse Table Templates' }).click();
    await page.getByTestId('template-wishlists').click();
    await toast(page, 'Applied template: Wishlists');
    await main(page).getByLabel('Column preset').selectOption({ label: 'tags - text[]' });
    await main(page).getByRole('button', { name: 'Add Preset' }).click();
    await expect(main(page).getByLabel('Generated SQL').inputValue()).resolves.toBe(
      'create table if not exists public.wishlists (id uuid primary key NOT NULL, ' +
        'user_id uuid NOT NULL, product_id uuid NOT NULL, priority integer, notes text, ' +
        'added_at timestamptz NOT NULL, tags text[]);',
    );
    await browser.screenshot('resources-table-card');

    const sidebar = page.getByLabel('Project navigation');
    await sidebar.locator('a[title="orders"]').waitFor({ timeout: 60_000 });
    // Folded groups show only their counts; the total grows by the new table.
    const listed = async () => {
      const groups = await sidebar.getByTestId('table-group').allInnerTexts();
      return groups.reduce((sum, g) => sum + Number(/(\d+)\s*$/.exec(g.trim())?.[1] ?? 0), 0);
    };
    const before = await listed();
    expect(before).toBeGreaterThan(0);

    await main(page).getByRole('button', { name: 'Run Migration' }).click();
    await toast(page, 'Table created successfully: wishlists');
    await expect.poll(listed, { timeout: 30_000 }).toBe(before + 1);
    expect(columnsOf('wishlists')).toEqual([
      'id uuid NO',
      'user_id uuid NO',
      'product_id uuid NO',
      'priority integer YES',
      'notes text YES',
      'added_at timestamp with time zone NO',
      'tags text[] YES',
    ]);

    // The same table again: the database's refusal is shown, nothing is reported as done.
    await main(page).getByRole('button', { name: 'Run Migration' }).click();
    await page
      .getByText(/already exists/)
      .first()
      .waitFor({ timeout: 30_000 });
    expect(pageErrors).toEqual([]);
  });

  it('creates a server function from a template, loads it, edits it and deploys it again', async () => {
    const { page } = browser;
    await openPage(page, supabaseProject);
    await main(page).getByText('Create Edge Function').waitFor();

    await main(page).getByRole('button', { name: '⚡ Browse Function Templates' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Search function templates').fill('hello');
    await dialog.getByTestId('function-template-hello-world').click();
    await toast(page, 'Applied template: Hello World');
    const slug = main(page).getByLabel('Function slug', { exact: true });
    await expect(slug.inputValue()).resolves.toBe('hello-world');
    await slug.fill(SLUG);
    await main(page).getByRole('button', { name: 'Deploy edge function to project' }).click();
    await toast(page, `Edge function created successfully: ${SLUG}`);

    await main(page).getByRole('button', { name: 'Refresh' }).click();
    const picker = main(page).getByLabel('Existing edge function', { exact: true });
    await expect
      .poll(() => picker.locator('option').allTextContents(), { timeout: 30_000 })
      .toContain(SLUG);
    await picker.selectOption(SLUG);
    await toast(page, `Loaded source for ${SLUG}`);
    const editor = main(page).getByLabel('Existing function code', { exact: true });
    await expect.poll(() => editor.innerText(), { timeout: 30_000 }).toContain("'Hello ' + name");

    await editor.click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\n// greeting v2\n');
    await main(page).getByRole('button', { name: 'Deploy update to existing function' }).click();
    await toast(page, `Edge function updated successfully: ${SLUG}`);

    await main(page).getByRole('button', { name: 'Load' }).click();
    await expect.poll(() => editor.innerText(), { timeout: 30_000 }).toContain('// greeting v2');
    await browser.screenshot('resources-function-card');
    expect(pageErrors).toEqual([]);
  });
});
