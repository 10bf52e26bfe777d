import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { toast } from '@/components/ui/use-toast';
import { installDomShims, renderRoutes, stubBackend } from '@/features/accounts/testing';
import { MongoExplorerPage } from './MongoExplorerPage';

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

type Body = { action?: string; payload?: Record<string, unknown> };

// The schema cache holds one entry as an object, as a synced list may.
function open() {
  stubBackend({
    '/rest/v1/projects': () => [200, { id: 'p1', name: 'Shop', db_provider: 'mongodb' }],
    '/rest/v1/db_schema_cache': () => [
      200,
      [
        {
          tables: [],
          schema_json: { tables: [{ name: 'orders', type: 'collection' }, 'customers'] },
          last_synced_at: '2026-01-01T00:00:00Z',
        },
      ],
    ],
  });
  vi.mocked(callService).mockImplementation(async (_name, body) =>
    (body as Body).action === 'mongodb-infer-schema'
      ? {
          fields: [
            { name: '_id', type: 'objectId', nullable: false, coverage: 100 },
            { name: 'note', type: 'string', nullable: true, coverage: 33.3 },
          ],
          sampled_documents: 3,
        }
      : { success: true },
  );
  renderRoutes({ '/project/:id/mongodb': <MongoExplorerPage /> }, { at: '/project/p1/mongodb' });
  const changes = () =>
    vi
      .mocked(callService)
      .mock.calls.filter(([name]) => name === 'project-proxy')
      .map(([, body]) => body as Body)
      .filter((b) => b.action !== 'mongodb-infer-schema');
  return { changes };
}

beforeEach(() => {
  vi.clearAllMocks();
  installDomShims();
});

afterEach(() => vi.unstubAllGlobals());

it('lists cached object entries by their name and deletes only after confirmation', async () => {
  const { changes } = open();
  await screen.findByText('Collections (2)');
  expect(screen.getByText('orders')).toBeInTheDocument();
  expect(screen.queryByText(/object Object/)).toBeNull();

  // Declining sends nothing.
  fireEvent.click(screen.getByRole('button', { name: 'Delete orders' }));
  const ask = await screen.findByRole('alertdialog');
  expect(ask).toHaveTextContent(
    'Are you sure you want to delete the collection "orders"? This action cannot be undone.',
  );
  fireEvent.click(within(ask).getByRole('button', { name: 'Cancel' }));
  await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
  expect(changes()).toEqual([]);

  fireEvent.click(screen.getByRole('button', { name: 'Delete orders' }));
  fireEvent.click(
    within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Delete' }),
  );
  await waitFor(() =>
    expect(toast.success).toHaveBeenCalledWith('Collection "orders" deleted successfully'),
  );
  expect(changes()).toEqual([
    expect.objectContaining({
      action: 'mongodb-delete-collection',
      payload: { collection: 'orders' },
    }),
  ]);
});

it('refuses a rename to the same name without sending it, and sends a real rename', async () => {
  const { changes } = open();
  fireEvent.click(await screen.findByRole('button', { name: 'Edit orders' }));
  const dialog = await screen.findByRole('dialog');
  const field = within(dialog).getByPlaceholderText('new_collection_name');
  expect(field).toHaveValue('orders');

  fireEvent.click(within(dialog).getByRole('button', { name: 'Rename' }));
  expect(toast.error).toHaveBeenCalledWith('New name must be different from the current name');
  expect(changes()).toEqual([]);

  // Enter submits.
  fireEvent.change(field, { target: { value: 'archived_orders' } });
  fireEvent.submit(field.closest('form')!);
  await waitFor(() =>
    expect(toast.success).toHaveBeenCalledWith('Collection renamed to "archived_orders"'),
  );
  expect(changes()).toEqual([
    expect.objectContaining({
      action: 'mongodb-rename-collection',
      payload: { oldName: 'orders', newName: 'archived_orders' },
    }),
  ]);
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
});

it('keeps one row open, showing its inferred schema', async () => {
  open();
  fireEvent.click(await screen.findByRole('button', { name: 'View orders' }));
  const strip = await screen.findByRole('button', {
    name: /Inferred Schema \(2 fields from 3 samples\)/,
  });
  fireEvent.click(strip);
  expect(await screen.findByText('33.3%')).toBeInTheDocument();
  expect(screen.getByText('yes')).toHaveClass('text-amber-600');

  fireEvent.click(screen.getByRole('button', { name: 'View customers' }));
  await waitFor(() => expect(screen.getAllByRole('button', { name: /^Hide / })).toHaveLength(1));
  expect(screen.getByRole('button', { name: 'Hide customers' })).toBeInTheDocument();
});
