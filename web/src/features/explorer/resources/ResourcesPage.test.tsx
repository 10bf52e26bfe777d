import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { EdgeFunctionError } from '@/backend/EdgeFunctionError';
import { proxyKeys } from '@/backend/proxies';
import { toast } from '@/components/ui/use-toast';
import { renderRoutes } from '@/features/accounts/testing';
import { workspaceKeys } from '@/features/project-workspace/keys';
import { ResourceTemplatesPage } from './ResourcesPage';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/components/ui/use-toast', () => ({
  toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), info: vi.fn() }),
}));
const project = vi.hoisted(() => ({ kind: 'supabase' }));
vi.mock('@/features/projects/hooks', () => ({
  useProject: () => ({
    isLoading: false,
    data: { id: 'p1', name: 'Shop', db_provider: project.kind },
  }),
}));
// CodeMirror needs layout that jsdom lacks; the page only relies on value in, text out.
vi.mock('./CodeEditor', () => ({
  CodeEditor: (props: { value: string; onChange: (t: string) => void; label: string }) => (
    <textarea
      aria-label={props.label}
      value={props.value}
      onChange={(e) => props.onChange(e.target.value)}
    />
  ),
}));

vi.setConfig({ testTimeout: 20_000 });

type Body = Record<string, unknown>;
type Answer = (body: Body) => unknown;
const call = vi.mocked(callService);

/** Answers service calls by function name or, for the project proxy, by action. */
function answer(answers: Record<string, Answer>) {
  call.mockImplementation(async (name: string, body?: unknown) => {
    const b = (body ?? {}) as Body;
    const key = name === 'project-proxy' ? String(b.action) : name;
    const reply = answers[key];
    if (!reply) throw new Error(`unexpected call ${key}`);
    return reply(b) as never;
  });
}

const LISTED = {
  functions: [
    { slug: 'hello', name: 'Hello', verify_jwt: true },
    { slug: 'stripe-hook', name: 'Stripe hook', verify_jwt: false },
  ],
};

const calls = (key: string) =>
  call.mock.calls
    .filter(([name, body]) => name === key || (body as Body | undefined)?.action === key)
    .map(([, body]) => body as Body);

function open(kind: string) {
  project.kind = kind;
  return renderRoutes(
    { '/project/:id/create-resources': <ResourceTemplatesPage /> },
    { at: '/project/p1/create-resources' },
  );
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const field = (label: string) => screen.getByLabelText(label);
const type = (label: string, value: string) =>
  fireEvent.change(field(label), { target: { value } });

beforeEach(() => {
  vi.clearAllMocks();
  answer({ 'list-edge-functions': () => ({ functions: [] }) });
});

describe('cards by project kind', () => {
  it.each([
    ['supabase', ['Create Database Table', 'Create Edge Function']],
    ['neon', ['Create Database Table']],
    ['custom_postgres', ['Create Database Table']],
    ['mysql', ['Create Database Table']],
    ['mongodb', ['Create Database Table']],
    ['firebase', ['Create Firestore Collection']],
  ])('%s shows %j and loads the function list', async (kind, cards) => {
    open(kind);
    expect(screen.getByRole('heading', { name: 'Create Resources', level: 1 })).toBeVisible();
    for (const card of [
      'Create Database Table',
      'Create Edge Function',
      'Create Firestore Collection',
    ]) {
      expect(screen.queryAllByText(card).length > 0, card).toBe(cards.includes(card));
    }
    await waitFor(() =>
      expect(calls('list-edge-functions')).toEqual([
        { project_id: 'p1', action: 'list-edge-functions' },
      ]),
    );
  });
});

describe('the table card', () => {
  it('applies a template and a preset, runs the migration and refreshes the table lists', async () => {
    answer({
      'list-edge-functions': () => ({ functions: [] }),
      'project-create-table': (b) => ({ success: true, table: b.table_name, sql: '' }),
    });
    const { queryClient } = open('neon');
    const sidebar = workspaceKeys.tablesList('p1', 'neon');
    const explorer = proxyKeys.projectTables('p1');
    const other = workspaceKeys.tablesList('p2', 'neon');
    for (const key of [sidebar, explorer, other]) queryClient.setQueryData(key, ['old']);

    fireEvent.click(button('📋 Browse Table Templates'));
    fireEvent.click(await screen.findByTestId('template-wishlists'));
    expect(toast.success).toHaveBeenCalledWith('Applied template: Wishlists');
    expect(field('Table name')).toHaveValue('wishlists');

    expect(button('Add Preset')).toBeDisabled();
    fireEvent.change(field('Column preset'), { target: { value: 'id (uuid pk)' } });
    fireEvent.click(button('Add Preset'));
    expect(field('Column 7 name')).toHaveValue('id_2');
    expect(field('Column 7 type')).toHaveValue('uuid');
    fireEvent.click(field('Column 7 NOT NULL'));

    expect(screen.getByLabelText('Generated SQL')).toHaveValue(
      'create table if not exists public.wishlists (id uuid primary key NOT NULL, ' +
        'user_id uuid NOT NULL, product_id uuid NOT NULL, priority integer, notes text, ' +
        'added_at timestamptz NOT NULL, id_2 uuid);',
    );

    fireEvent.click(button('Run Migration'));
    await waitFor(() =>
      expect(toast.success).toHaveBeenCalledWith('Table created successfully: wishlists'),
    );
    const [sent] = calls('project-create-table');
    expect(sent.table_name).toBe('wishlists');
    expect((sent.columns as Body[]).at(-1)).toEqual({ name: 'id_2', type: 'uuid', nullable: true });
    expect(queryClient.getQueryState(sidebar)?.isInvalidated).toBe(true);
    expect(queryClient.getQueryState(explorer)?.isInvalidated).toBe(true);
    expect(queryClient.getQueryState(other)?.isInvalidated).toBe(false);
  });

  it('stops at the first form problem and shows a database failure with its detail', async () => {
    answer({
      'list-edge-functions': () => ({ functions: [] }),
      'project-create-table': () => ({ error: 'Table orders already exists', detail: 'use ALTER' }),
    });
    open('custom_postgres');
    fireEvent.click(button('Run Migration'));
    expect(toast.error).toHaveBeenLastCalledWith('Table name is required');

    type('Table name', 'orders');
    fireEvent.click(button(/Add Column/));
    fireEvent.click(button('Run Migration'));
    expect(toast.error).toHaveBeenLastCalledWith('All columns must have name and type');
    expect(calls('project-create-table')).toHaveLength(0);

    fireEvent.click(button('Remove column 3'));
    fireEvent.click(button('Run Migration'));
    await waitFor(() =>
      expect(toast.error).toHaveBeenLastCalledWith('Table orders already exists\nuse ALTER', {}),
    );
    expect(toast.success).not.toHaveBeenCalled();
    expect(field('Table name')).toHaveValue('orders');
  });
});

describe('the collection card', () => {
  it('sends typed fields, then starts over with the initial row', async () => {
    answer({
      'list-edge-functions': () => ({ functions: [] }),
      'firebase-proxy': () => ({ id: 'd1', path: 'teams/d1' }),
    });
    open('firebase');
    expect(button('Remove field 1')).toBeDisabled();
    type('Collection name', ' teams ');
    fireEvent.click(button(/Add Field/));
    type('Field 2 key', 'size');
    type('Field 2 value', '12');
    fireEvent.click(button('Initialize Collection'));
    await waitFor(() =>
      expect(toast.success).toHaveBeenCalledWith(
        'Collection teams initialized with first document',
      ),
    );
    expect(calls('insert-document')).toEqual([
      {
        action: 'insert-document',
        project_id: 'p1',
        collection: 'teams',
        docData: { name: 'example', size: 12 },
      },
    ]);
    expect(screen.queryByLabelText('Field 2 key')).not.toBeInTheDocument();
  });
});

describe('the edge function card', () => {
  it('deploys a template as a new function and shows every failure line', async () => {
    let fail = true;
    answer({
      'list-edge-functions': () => ({ functions: [] }),
      'project-create-edge-function': (b) =>
        fail
          ? {
              error: 'Deploy failed',
              detail: 'HTTP 500',
              debug: { attempts: [{ endpoint: 'deploy', status: 500 }] },
            }
          : { function: { slug: b.slug, name: b.slug, version: 1, status: 'ACTIVE' } },
    });
    open('supabase');
    const code = () => (field('Function code') as HTMLTextAreaElement).value;
    expect(code()).toContain('Hello from generated function');
    fireEvent.click(button('⚡ Browse Function Templates'));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Deploy from 24+ pre-built serverless function templates'));
    fireEvent.change(within(dialog).getByLabelText('Search function templates'), {
      target: { value: 'slack' },
    });
    fireEvent.click(within(dialog).getByTestId('function-template-slack-integration'));
    expect(field('Function slug')).toHaveValue('slack-integration');
    expect(code()).toContain('SLACK_WEBHOOK_URL');

    fireEvent.click(button('Deploy edge function to project'));
    await waitFor(() =>
      expect(toast.error).toHaveBeenLastCalledWith(
        'Deploy failed\nHTTP 500\nAttempts: [{"endpoint":"deploy","status":500}]',
        {},
      ),
    );
    fail = false;
    fireEvent.click(button('Deploy edge function to project'));
    await waitFor(() =>
      expect(toast.success).toHaveBeenCalledWith(
        'Edge function created successfully: slack-integration',
      ),
    );
    expect(calls('project-create-edge-function')[1]).toMatchObject({
      project_id: 'p1',
      slug: 'slack-integration',
      verify_jwt: true,
    });
  });

  it('refuses a slug the platform would reject before calling it', () => {
    open('supabase');
    type('Function slug', '1-bad slug');
    fireEvent.click(button('Deploy edge function to project'));
    expect(toast.error).toHaveBeenLastCalledWith(expect.stringMatching(/must start with a letter/));
    expect(calls('project-create-edge-function')).toHaveLength(0);
  });

  it('loads a chosen function and redeploys it with its own token setting', async () => {
    answer({
      'list-edge-functions': () => LISTED,
      'get-edge-function-source': (b) => ({ code: `// source of ${String(b.table)}` }),
      'update-edge-function': () => ({ success: true }),
    });
    open('supabase');
    const picker = field('Existing edge function');
    await waitFor(() => expect(within(picker).getByText('Stripe hook')).toBeInTheDocument());
    expect(button('Deploy update to existing function')).toBeDisabled();

    fireEvent.change(picker, { target: { value: 'stripe-hook' } });
    await waitFor(() =>
      expect(field('Existing function code')).toHaveValue('// source of stripe-hook'),
    );
    expect(toast.success).toHaveBeenCalledWith('Loaded source for stripe-hook');

    type('Existing function code', '// edited');
    fireEvent.click(button('Deploy update to existing function'));
    await waitFor(() =>
      expect(toast.success).toHaveBeenCalledWith('Edge function updated successfully: stripe-hook'),
    );
    // A public webhook stays public after an edit.
    expect(calls('update-edge-function')).toEqual([
      {
        project_id: 'p1',
        action: 'update-edge-function',
        payload: { slug: 'stripe-hook', code: '// edited', verify_jwt: false },
      },
    ]);
  });

  it.each([
    [
      'a refusal status',
      () => {
        throw new EdgeFunctionError('Deploy rejected by the platform', 'ERR-ABCD1234', 502);
      },
      ['Deploy rejected by the platform', { description: 'Ref: ERR-ABCD1234' }],
    ],
    [
      'an error text in a success status',
      () => ({ error: 'Slug is locked' }),
      ['Slug is locked', {}],
    ],
  ])('reports %s of an update as a failure', async (_, update, toastArgs) => {
    answer({
      'list-edge-functions': () => LISTED,
      'get-edge-function-source': () => ({ code: 'x' }),
      'update-edge-function': update,
    });
    open('supabase');
    const picker = field('Existing edge function');
    await waitFor(() => expect(within(picker).getByText('Hello')).toBeInTheDocument());
    fireEvent.change(picker, { target: { value: 'hello' } });
    await waitFor(() => expect(field('Existing function code')).toHaveValue('x'));
    fireEvent.click(button('Deploy update to existing function'));
    await waitFor(() => expect(toast.error).toHaveBeenLastCalledWith(...toastArgs));
    expect(toast.success).not.toHaveBeenCalledWith(expect.stringMatching(/updated successfully/));
  });

  it('shows the list note and a failed source load as failures', async () => {
    answer({
      'list-edge-functions': () => ({
        functions: [{ slug: 'hello', name: 'Hello' }],
        note: 'Add a Management API token to manage Edge Functions.',
      }),
      'get-edge-function-source': () => {
        throw new EdgeFunctionError('No source available for hello', null, 404);
      },
    });
    open('supabase');
    await waitFor(() =>
      expect(toast.error).toHaveBeenCalledWith(
        'Add a Management API token to manage Edge Functions.',
      ),
    );
    fireEvent.change(field('Existing edge function'), { target: { value: 'hello' } });
    await waitFor(() =>
      expect(toast.error).toHaveBeenLastCalledWith('No source available for hello', {}),
    );
  });
});
