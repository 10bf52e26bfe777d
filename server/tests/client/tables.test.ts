// Rows through the stock client's query builder, in every form the interface uses, with the row
// rules of the server: select lists, filters, order, range, single/maybeSingle, count, insert,
// update, upsert, delete.
import type { SupabaseClient } from '@supabase/supabase-js';
import { beforeAll, describe, expect, inject, it } from 'vitest';
import { signedInClient, type ServerInfo } from './servers';

const PROJECT_COLUMNS =
  'id,user_id,name,db_provider,db_type,workspace_id,theme_color,created_at,updated_at';

async function createProject(
  client: SupabaseClient,
  name: string,
  theme_color = 'blue',
): Promise<string> {
  const { data, error } = await client.functions.invoke('project-secure', {
    body: {
      action: 'create-project',
      payload: {
        name,
        db_provider: 'custom_postgres',
        db_type: 'postgres',
        theme_color,
        credentials: { connection_string: 'postgresql://app:secret@127.0.0.1:1/appdb' },
      },
    },
  });
  if (error) throw error;
  const project = Array.isArray(data.project) ? data.project[0] : data.project;
  return project.id as string;
}

describe.each(inject('servers'))('tables on $dialect', (server: ServerInfo) => {
  let alice: Awaited<ReturnType<typeof signedInClient>>;
  let bob: Awaited<ReturnType<typeof signedInClient>>;
  const ids: Record<string, string> = {};

  beforeAll(async () => {
    alice = await signedInClient(server);
    bob = await signedInClient(server);
    // Created one after another: "Gamma" is the newest.
    ids.alpha = await createProject(alice.client, 'Alpha warehouse', 'violet');
    ids.beta = await createProject(alice.client, 'Beta (billing, EU)', 'rose');
    ids.gamma = await createProject(alice.client, 'Gamma', 'blue');
    ids.bobs = await createProject(bob.client, 'Bob only');
  });

  it('reads the profile with single() and updates it returning a row', async () => {
    const { data, error } = await alice.client
      .from('profiles')
      .select('id,user_id,display_name,workspace_name,base_currency,onboarding_completed')
      .eq('user_id', alice.userId)
      .single();
    expect(error).toBeNull();
    expect(data).toMatchObject({ user_id: alice.userId, onboarding_completed: false });

    const updated = await alice.client
      .from('profiles')
      .update({ display_name: 'Alice', workspace_name: 'Acme', base_currency: 'EUR' })
      .eq('user_id', alice.userId)
      .select('id,user_id,display_name,workspace_name,base_currency')
      .single();
    expect(updated.error).toBeNull();
    expect(updated.data).toMatchObject({
      display_name: 'Alice',
      workspace_name: 'Acme',
      base_currency: 'EUR',
    });

    const forbidden = await alice.client
      .from('profiles')
      .update({ onboarding_completed: true })
      .eq('user_id', alice.userId);
    expect(forbidden.error).not.toBeNull();
  });

  it('lists own rows only, newest first, with exact counts and ranges', async () => {
    const all = await alice.client
      .from('projects')
      .select(PROJECT_COLUMNS, { count: 'exact' })
      .eq('user_id', alice.userId)
      .order('created_at', { ascending: false });
    expect(all.error).toBeNull();
    expect(all.count).toBe(3);
    expect(all.data!.map((p) => p.name)).toEqual([
      'Gamma',
      'Beta (billing, EU)',
      'Alpha warehouse',
    ]);

    const page = await alice.client
      .from('projects')
      .select('id,name', { count: 'exact' })
      .order('created_at', { ascending: false })
      .range(1, 2);
    expect(page.count).toBe(3);
    expect(page.data!.map((p) => p.name)).toEqual(['Beta (billing, EU)', 'Alpha warehouse']);

    const head = await alice.client.from('projects').select('*', { count: 'exact', head: true });
    expect(head.error).toBeNull();
    expect(head.count).toBe(3);
    expect(head.data).toBeNull();

    // Row rules hold without any filter from the client.
    const bobs = await bob.client.from('projects').select('id,name');
    expect(bobs.data).toEqual([{ id: ids.bobs, name: 'Bob only' }]);
    const peek = await bob.client.from('projects').select('id').eq('id', ids.alpha);
    expect(peek.data).toEqual([]);
  });

  it('filters with eq, neq, gt, lt, ilike, in, or and is', async () => {
    const names = async (build: (q: any) => any) => {
      const { data, error } = await build(alice.client.from('projects').select('name')).order(
        'name',
      );
      expect(error).toBeNull();
      return (data as Array<{ name: string }>).map((r) => r.name);
    };
    const { data: beta } = await alice.client
      .from('projects')
      .select('created_at')
      .eq('id', ids.beta)
      .single();
    const betaCreated = (beta as { created_at: string }).created_at;

    expect(await names((q) => q.eq('theme_color', 'rose'))).toEqual(['Beta (billing, EU)']);
    expect(await names((q) => q.neq('theme_color', 'rose'))).toEqual(['Alpha warehouse', 'Gamma']);
    expect(await names((q) => q.gt('created_at', betaCreated))).toEqual(['Gamma']);
    expect(await names((q) => q.lt('created_at', betaCreated))).toEqual(['Alpha warehouse']);
    expect(await names((q) => q.ilike('name', '%WARE%'))).toEqual(['Alpha warehouse']);
    expect(await names((q) => q.in('id', [ids.alpha, ids.gamma, ids.bobs]))).toEqual([
      'Alpha warehouse',
      'Gamma',
    ]);
    expect(await names((q) => q.or('name.ilike."*billing, EU*",theme_color.eq.violet'))).toEqual([
      'Alpha warehouse',
      'Beta (billing, EU)',
    ]);
    expect(await names((q) => q.is('workspace_id', null))).toHaveLength(3);
  });

  it('single() and maybeSingle() on missing rows', async () => {
    const missing = '00000000-0000-4000-8000-000000000000';
    const maybe = await alice.client.from('projects').select('id').eq('id', missing).maybeSingle();
    expect(maybe.error).toBeNull();
    expect(maybe.data).toBeNull();

    const single = await alice.client.from('projects').select('id').eq('id', missing).single();
    expect(single.error?.code).toBe('PGRST116');

    const many = await alice.client.from('projects').select('id').single();
    expect(many.error?.code).toBe('PGRST116');
  });

  it('inserts, updates and deletes rows, returning representations', async () => {
    const inserted = await alice.client
      .from('playground_scenarios')
      .insert({
        project_id: ids.alpha,
        user_id: alice.userId,
        name: 'Base case',
        inputs: { price: 9 },
      })
      .select('id,name,inputs')
      .single();
    expect(inserted.error).toBeNull();
    expect(inserted.data).toMatchObject({ name: 'Base case', inputs: { price: 9 } });
    const id = (inserted.data as { id: string }).id;

    const many = await alice.client
      .from('playground_scenarios')
      .insert([
        { project_id: ids.alpha, user_id: alice.userId, name: 'High', inputs: {} },
        { project_id: ids.alpha, user_id: alice.userId, name: 'Low', inputs: {} },
      ])
      .select('name');
    expect(many.data).toHaveLength(2);

    const updated = await alice.client
      .from('playground_scenarios')
      .update({ name: 'Renamed' })
      .eq('id', id)
      .select('name');
    expect(updated.data).toEqual([{ name: 'Renamed' }]);

    // Another user's write reaches nothing.
    const foreign = await bob.client
      .from('playground_scenarios')
      .update({ name: 'Hijack' })
      .eq('id', id)
      .select('id');
    expect(foreign.data ?? []).toEqual([]);
    const stolen = await bob.client
      .from('playground_scenarios')
      .insert({ project_id: ids.alpha, user_id: bob.userId, name: 'Intruder', inputs: {} });
    expect(stolen.error).not.toBeNull();

    const removed = await alice.client
      .from('playground_scenarios')
      .delete()
      .eq('id', id)
      .select('id');
    expect(removed.data).toEqual([{ id }]);
    const left = await alice.client
      .from('playground_scenarios')
      .select('name', { count: 'exact' })
      .eq('project_id', ids.alpha);
    expect(left.count).toBe(2);

    const rename = await alice.client
      .from('projects')
      .update({ name: 'Gamma prime' })
      .eq('id', ids.gamma)
      .select(PROJECT_COLUMNS)
      .single();
    expect(rename.data).toMatchObject({ id: ids.gamma, name: 'Gamma prime' });
  });

  it('upserts on the unique key', async () => {
    for (const currency of ['USD', 'EUR']) {
      const { error } = await alice.client
        .from('project_finance_preferences')
        .upsert(
          { user_id: alice.userId, project_id: ids.beta, display_currency: currency },
          { onConflict: 'user_id,project_id' },
        );
      expect(error).toBeNull();
    }
    const rows = await alice.client
      .from('project_finance_preferences')
      .select('display_currency')
      .eq('project_id', ids.beta);
    expect(rows.data).toEqual([{ display_currency: 'EUR' }]);
  });

  it('inserts feedback and error reports, and refuses unknown tables', async () => {
    const feedback = await alice.client
      .from('feedbacks')
      .insert({
        user_id: alice.userId,
        type: 'suggestion',
        content: 'More charts',
        contact_allowed: true,
      });
    expect(feedback.error).toBeNull();
    const report = await alice.client
      .from('error_reports')
      .insert({
        user_id: alice.userId,
        error_ref: 'ERR-a1b2c3d4',
        function_name: 'ping',
        description: null,
      });
    expect(report.error).toBeNull();

    const unknown = await alice.client.from('no_such_table').select('*');
    expect(unknown.error?.code).toBe('42P01');
  });

  it('deletes a project', async () => {
    const id = await createProject(alice.client, 'Short-lived');
    const removed = await alice.client.from('projects').delete().eq('id', id);
    expect(removed.error).toBeNull();
    const after = await alice.client.from('projects').select('id').eq('id', id).maybeSingle();
    expect(after.data).toBeNull();
  });
});
