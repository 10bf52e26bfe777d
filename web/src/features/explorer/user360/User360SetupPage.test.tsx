import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { toast } from '@/components/ui/use-toast';
import { renderRoutes } from '@/features/accounts/testing';
import { User360SetupPage } from './User360SetupPage';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/components/ui/use-toast', () => ({ toast: { error: vi.fn() } }));
vi.mock('@/features/projects/hooks', () => ({
  useProject: () => ({ data: { id: 'p1', name: 'Shop', db_provider: 'supabase' } }),
}));

vi.setConfig({ testTimeout: 20_000 });

const call = vi.mocked(callService);
type Body = { action: string; payload?: Record<string, unknown> };

const MANUAL = {
  table_name: 'users',
  primary_key_column: 'id',
  display_column: 'full_name',
  avatar_column: null,
  tracking_mode: 'manual',
};

/** A backend that keeps the saved entity and links in memory. */
function backend(entity: Record<string, unknown> | null) {
  const state = { entity, relationships: [] as Record<string, unknown>[] };
  call.mockImplementation(async (_name: string, body?: unknown) => {
    const b = body as Body;
    switch (b.action) {
      case 'user360-entity':
        return { entity: state.entity };
      case 'user360-save-entity':
        state.entity = { ...b.payload };
        return { entity: state.entity };
      case 'user360-list-relationships':
        return { relationships: state.relationships, resources: [] };
      case 'user360-save-relationship': {
        const link = { id: `r${state.relationships.length}`, reference_column: 'id', ...b.payload };
        state.relationships.push(link);
        return { relationship: link };
      }
      case 'user360-auto-detect':
        return {
          suggestions: [
            { table_name: 'orders', column_name: 'user_id', referenced_table: 'users' },
            { table_name: 'invoices', column_name: 'customer_id', referenced_table: 'customers' },
            { table_name: 'api_keys', column_name: 'user_id', referenced_table: 'users' },
          ],
        };
      default:
        throw new Error(`unexpected ${b.action}`);
    }
  });
  return state;
}

const sent = (action: string) =>
  call.mock.calls
    .map(([, body]) => body as Body)
    .filter((b) => b.action === action)
    .map((b) => b.payload);

function open() {
  return renderRoutes(
    {
      '/project/:id/user360/setup': <User360SetupPage />,
      '/project/:id/user360': <p>list</p>,
    },
    { at: '/project/p1/user360/setup' },
  );
}

beforeEach(() => vi.clearAllMocks());

it('saves an automatic set-up from the defaults and opens the list', async () => {
  backend(null);
  open();
  expect(await screen.findByText('1. Base User Table')).toBeInTheDocument();
  expect(screen.getByLabelText('Table Name')).toHaveValue('users');
  fireEvent.change(screen.getByLabelText('Avatar URL Column (Optional)'), {
    target: { value: '' },
  });
  fireEvent.click(screen.getByRole('button', { name: /Next Step/ }));
  expect(screen.getByRole('radio', { name: /Auto Discovery/ })).toHaveAttribute(
    'aria-checked',
    'true',
  );
  fireEvent.click(screen.getByRole('button', { name: /Save Configuration/ }));
  await waitFor(() => expect(screen.getByTestId('where')).toHaveTextContent('/project/p1/user360'));
  expect(sent('user360-save-entity')).toEqual([
    {
      table_name: 'users',
      primary_key_column: 'id',
      display_column: 'email',
      avatar_column: '',
      tracking_mode: 'auto',
    },
  ]);
});

it('opens a saved manual set-up at its links; the scan adds only links to the user table', async () => {
  const state = backend(MANUAL);
  open();
  expect(await screen.findByText('No related tables configured.')).toBeInTheDocument();

  fireEvent.click(screen.getByRole('button', { name: /Scan Schema for FKs/ }));
  const list = await screen.findByRole('list', { name: 'Related tables' });
  await waitFor(() => expect(within(list).getAllByRole('listitem')).toHaveLength(2));
  expect(sent('user360-save-relationship')).toEqual([
    { table_name: 'orders', foreign_key_column: 'user_id', label: 'orders' },
    { table_name: 'api_keys', foreign_key_column: 'user_id', label: 'api_keys' },
  ]);
  expect(within(list).getByText('orders.user_id → users.id')).toBeInTheDocument();
  expect(state.relationships).toHaveLength(2);
});

it('adds a link only with its required fields, then clears them', async () => {
  backend(MANUAL);
  open();
  const table = await screen.findByPlaceholderText('e.g., orders');
  const add = screen.getByRole('button', { name: 'Add related table' });

  fireEvent.change(table, { target: { value: 'support_tickets' } });
  fireEvent.click(add);
  fireEvent.click(screen.getByRole('button', { name: 'Add file table' }));
  expect(sent('user360-save-relationship')).toEqual([]);
  expect(call.mock.calls.some(([, b]) => (b as Body).action === 'user360-save-resource')).toBe(
    false,
  );

  fireEvent.change(screen.getByPlaceholderText('e.g., user_id'), {
    target: { value: ' user_id ' },
  });
  fireEvent.change(screen.getByPlaceholderText('e.g., Purchase Orders'), {
    target: { value: 'Tickets' },
  });
  fireEvent.click(add);
  expect(await screen.findByText('Tickets')).toBeInTheDocument();
  expect(sent('user360-save-relationship')).toEqual([
    { table_name: 'support_tickets', foreign_key_column: 'user_id', label: 'Tickets' },
  ]);
  expect(table).toHaveValue('');
});

it('goes to the links after saving a manual set-up', async () => {
  backend(null);
  open();
  fireEvent.click(await screen.findByRole('button', { name: /Next Step/ }));
  fireEvent.click(screen.getByRole('radio', { name: /Manual Configuration/ }));
  fireEvent.click(screen.getByRole('button', { name: /Save Configuration/ }));
  expect(await screen.findByText('Manual Relationships')).toBeInTheDocument();
  expect(sent('user360-save-entity')[0]).toMatchObject({ tracking_mode: 'manual' });
});

it('tells the person when the backend refuses the set-up and stays on the step', async () => {
  backend(null);
  const answer = call.getMockImplementation()!;
  call.mockImplementation(async (name: string, body?: unknown) => {
    if ((body as Body).action === 'user360-save-entity') {
      throw new Error('Column "avatar_url" does not exist in users');
    }
    return answer(name, body);
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  open();
  fireEvent.click(await screen.findByRole('button', { name: /Next Step/ }));
  fireEvent.click(screen.getByRole('button', { name: /Save Configuration/ }));
  await waitFor(() =>
    expect(toast.error).toHaveBeenCalledWith('Column "avatar_url" does not exist in users', {}),
  );
  expect(screen.getByText('2. Discovery Mode')).toBeInTheDocument();
  expect(screen.getByTestId('where')).toHaveTextContent('/project/p1/user360/setup');
});
