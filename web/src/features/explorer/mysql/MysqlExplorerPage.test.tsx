import { fireEvent, screen, waitFor } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { EdgeFunctionError } from '@/backend/EdgeFunctionError';
import { toast } from '@/components/ui/use-toast';
import { installDomShims, renderRoutes, stubBackend } from '@/features/accounts/testing';
import { MysqlExplorerPage } from './MysqlExplorerPage';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/components/ui/use-toast', () => ({
  toast: Object.assign(vi.fn(), {
    success: vi.fn(),
    error: vi.fn(),
    warning: vi.fn(),
    info: vi.fn(),
  }),
}));

vi.setConfig({ testTimeout: 20_000 });

type Body = { action?: string; payload?: { sql?: string } };

/** `answer` gives the answer to a statement, or throws as the backend's refusal would. */
function open(answer: (sql: string) => unknown) {
  stubBackend({
    '/rest/v1/projects': () => [200, { id: 'p1', name: 'Shop', db_provider: 'mysql' }],
    '/rest/v1/db_schema_cache': () => [
      200,
      [{ tables: ['orders'], schema_json: {}, last_synced_at: '2026-01-01T00:00:00Z' }],
    ],
  });
  vi.mocked(callService).mockImplementation(async (_name, body) =>
    answer((body as Body).payload?.sql ?? ''),
  );
  renderRoutes({ '/project/:id/mysql': <MysqlExplorerPage /> }, { at: '/project/p1/mysql' });
  const statements = () =>
    vi
      .mocked(callService)
      .mock.calls.map(([, body]) => body as Body)
      .filter((b) => b.action === 'mysql-execute-query')
      .map((b) => b.payload?.sql);
  return { statements };
}

const ran = { rows: [], affected_rows: 1 };

function refuse(message: string): never {
  throw new EdgeFunctionError(message, 'ERR-A1B2C3D4', 422, 'project-proxy');
}

beforeEach(() => {
  vi.clearAllMocks();
  installDomShims();
});

afterEach(() => vi.unstubAllGlobals());

it('clears the editor after its own run succeeds, and keeps it when the run fails', async () => {
  const { statements } = open((sql) =>
    sql.startsWith('INSERT') ? ran : refuse("You have an error in your SQL syntax near 'SELEC'"),
  );
  const editor = await screen.findByLabelText('SQL query');
  await screen.findByText('orders');

  fireEvent.change(editor, { target: { value: 'SELEC 1' } });
  fireEvent.click(screen.getByRole('button', { name: 'Execute Query' }));
  await waitFor(() =>
    expect(toast.error).toHaveBeenCalledWith("You have an error in your SQL syntax near 'SELEC'", {
      description: 'Ref: ERR-A1B2C3D4',
    }),
  );
  expect(editor).toHaveValue('SELEC 1');
  expect(toast.success).not.toHaveBeenCalled();

  fireEvent.change(editor, { target: { value: "INSERT INTO orders VALUES (1, 'pen')" } });
  fireEvent.click(screen.getByRole('button', { name: 'Execute Query' }));
  await waitFor(() => expect(toast.success).toHaveBeenCalledWith('Query executed successfully!'));
  await waitFor(() => expect(editor).toHaveValue(''));
  expect(screen.getByRole('button', { name: 'Execute Query' })).toBeDisabled();
  expect(statements()).toEqual(['SELEC 1', "INSERT INTO orders VALUES (1, 'pen')"]);
});

it('runs a template statement without touching the editor text', async () => {
  const { statements } = open(() => ran);
  const editor = await screen.findByLabelText('SQL query');
  fireEvent.change(editor, { target: { value: 'SELECT 1' } });

  fireEvent.click(screen.getByRole('button', { name: /Browse Templates \(25\)/ }));
  fireEvent.click(await screen.findByTestId('template-users'));
  expect(toast.info).toHaveBeenCalledWith('Creating table `users`...');
  await waitFor(() => expect(toast.success).toHaveBeenCalledWith('Query executed successfully!'));
  expect(statements()).toEqual([
    expect.stringMatching(/^CREATE TABLE `users` \(\n {2}`id` VARCHAR/),
  ]);
  expect(editor).toHaveValue('SELECT 1');
});
