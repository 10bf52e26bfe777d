import { beforeAll, describe, expect, inject, it } from 'vitest';
import {
  callFunction,
  completeOnboarding,
  createConfirmedAccount,
  type StoredSession,
} from './accounts';

// The hosted platforms' fakes as the fakes runner hands them out: a project created through the
// backend with the runner's addresses reads the fixture, and the handed-out keys are the ones the
// fakes check.

const suffix = `${process.pid}_${Date.now() % 100000}`;
let session: StoredSession;

async function createProject(body: Record<string, unknown>): Promise<string> {
  const answer = await callFunction(session, 'project-secure', {
    action: 'create-project',
    payload: { workspace_id: null, theme_color: 'green', ...body },
  });
  const project = Array.isArray(answer.project) ? answer.project[0] : answer.project;
  const id = (project as { id?: unknown } | undefined)?.id;
  if (typeof id !== 'string') throw new Error(`no project id in ${JSON.stringify(answer)}`);
  return id;
}

function proxy(projectId: string, action: string, extra: Record<string, unknown> = {}) {
  return callFunction(session, 'project-proxy', { project_id: projectId, action, ...extra });
}

beforeAll(async () => {
  session = await createConfirmedAccount(`fakes-${suffix}@example.com`, 'fakes pass 1');
  await completeOnboarding(session, 'Fakes Works');
}, 120_000);

describe('protocol fakes behind the server', () => {
  it('a MongoDB project on the fake lists and reads the seeded orders', async () => {
    const projectId = await createProject({
      name: 'Shop Mongo',
      db_provider: 'mongodb',
      db_type: 'mongodb',
      credentials: { mongodb_uri: inject('fakes').mongodbUri, mongodb_database: 'e2e_shop' },
    });
    expect(await proxy(projectId, 'mongodb-get-collections', { payload: {} })).toMatchObject({
      collections: ['orders'],
    });
    const page = await proxy(projectId, 'table-data', { table: 'orders', limit: 25 });
    expect(page.count).toBe(3);
    expect(page.data).toContainEqual({
      _id: '66a000000000000000000002',
      item: 'Fountain pen',
      qty: 1,
      price: 32.9,
    });
  });

  it('the Supabase fake answers with the handed-out key and serves the seeded table', async () => {
    // Projects refuse a plain-http project address, so this reads the fake the way the provider does.
    const { url, anonKey, serviceRoleKey } = inject('fakes').supabase;
    const read = (key: string) =>
      fetch(`${url}/rest/v1/todos?select=*`, {
        headers: { apikey: key, Authorization: `Bearer ${key}` },
      });
    const answer = await read(serviceRoleKey);
    expect(answer.status).toBe(200);
    const rows = (await answer.json()) as { title: string }[];
    expect(rows.map((r) => r.title)).toEqual(['Water the plants', 'Send the invoices']);
    expect((await read(anonKey)).status).toBe(401);
  });

  it('hands out a service account for the Firestore fake', () => {
    const { projectId, serviceAccount } = inject('fakes').firebase;
    expect(projectId).toBe('varnel-e2e');
    expect(serviceAccount).toMatchObject({ type: 'service_account', project_id: 'varnel-e2e' });
    expect(String(serviceAccount.private_key)).toContain('-----BEGIN PRIVATE KEY-----');
  });
});
