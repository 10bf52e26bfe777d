import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { renderRoutes } from '@/features/accounts/testing';
import { StoragePage } from './StoragePage';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/features/projects/hooks', () => ({
  useProject: () => ({ data: { id: 'p1', name: 'Shop', db_provider: 'supabase' } }),
}));
const connection = vi.hoisted(() => ({ supabase_url: 'https://abc.supabase.co' as string | null }));
vi.mock('@/features/project-workspace/data', () => ({
  useProjectConnection: () => ({ data: { ...connection }, isLoading: false }),
}));

vi.setConfig({ testTimeout: 20_000 });

const call = vi.mocked(callService);
type Body = Record<string, unknown>;

const folder = (name: string) => ({ id: null, name, metadata: null, updated_at: null });
const file = (name: string, size: number) => ({
  id: `id-${name}`,
  name,
  metadata: { size },
  updated_at: '2026-01-05T14:03:00Z',
});

/** One bucket "media": a root with a folder and a file, "avatars" with a picture and a subfolder. */
const LISTINGS: Record<string, unknown[]> = {
  '': [file('logo.png', 3145728), folder('avatars'), file('README', 1536)],
  avatars: [file('me.jpg', 1536), folder('2024'), file('notes.txt', 10)],
  'avatars/2024': [],
};

type Answer = (body: Body) => unknown;

function answer(overrides: Record<string, Answer> = {}) {
  const actions: Record<string, Answer> = {
    'list-buckets': () => ({
      buckets: [
        { id: 'media', name: 'media', public: true, created_at: '2026-01-01T00:00:00Z' },
        { id: 'secret', name: 'secret', public: false, created_at: null },
      ],
    }),
    'list-bucket-files': (b) => ({ files: LISTINGS[String(b.search_column ?? '')] ?? [] }),
    'get-signed-url': (b) => ({
      signedUrl: `https://abc.supabase.co/storage/v1/object/sign/media/${String(b.search)}?token=t`,
      downloadUrl: `https://abc.supabase.co/storage/v1/object/sign/media/${String(b.search)}?token=t&download=x`,
    }),
    'get-file-text': () => ({ text: 'hello there', truncated: false }),
    ...overrides,
  };
  call.mockImplementation(async (name: string, body?: unknown) => {
    const b = body as Body;
    if (name !== 'project-proxy') throw new Error(`unexpected ${name}`);
    const act = actions[String(b.action)];
    if (!act) throw new Error(`unexpected ${String(b.action)}`);
    return act(b);
  });
}

const requests = (action: string) =>
  call.mock.calls.map(([, body]) => body as Body).filter((b) => b.action === action);

const rowNames = () =>
  within(screen.getByRole('table'))
    .getAllByRole('row')
    .slice(1)
    .map((row) => within(row).getAllByRole('cell')[0].textContent);

function open() {
  return renderRoutes({ '/project/:id/storage': <StoragePage /> }, { at: '/project/p1/storage' });
}

async function openBucket() {
  open();
  // The first render of a run loads every module: generous time for a busy machine.
  fireEvent.click(await screen.findByRole('button', { name: /media/ }, { timeout: 5_000 }));
  await waitFor(() => expect(rowNames()).toEqual(['avatars', 'logo.png', 'README']));
}

beforeEach(() => {
  vi.clearAllMocks();
  connection.supabase_url = 'https://abc.supabase.co';
});

it('walks from the bucket list into folders and back out, one listing per folder', async () => {
  answer();
  await openBucket();
  expect(requests('list-bucket-files')[0]).toEqual({
    project_id: 'p1',
    action: 'list-bucket-files',
    table: 'media',
    limit: 200,
  });
  const root = within(screen.getByRole('table')).getAllByRole('row');
  expect(root[1]).toHaveTextContent(/avatars\s*Folder\s*—\s*—/);
  expect(root[2]).toHaveTextContent(/logo\.png\s*PNG\s*3\.0 MB\s*Jan 5, 2026/);
  expect(root[3]).toHaveTextContent(/README\s*—\s*1\.5 KB/);

  fireEvent.click(screen.getByText('avatars'));
  await waitFor(() => expect(rowNames()).toEqual(['2024', 'me.jpg', 'notes.txt']));
  expect(requests('list-bucket-files')[1].search_column).toBe('avatars');
  fireEvent.click(screen.getByText('2024'));
  expect(await screen.findByText('This folder is empty')).toBeInTheDocument();

  // The breadcrumb names each folder; back goes up one at a time, then leaves the bucket.
  const crumbs = within(screen.getByRole('navigation', { name: 'Breadcrumb' }));
  expect(crumbs.getAllByRole('button').map((b) => b.textContent)).toEqual([
    'Storage',
    'media',
    'avatars',
    '2024',
  ]);
  const back = () => fireEvent.click(screen.getByRole('button', { name: 'Back' }));
  back();
  await waitFor(() => expect(rowNames()).toEqual(['2024', 'me.jpg', 'notes.txt']));
  back();
  await waitFor(() => expect(rowNames()).toEqual(['avatars', 'logo.png', 'README']));
  back();
  expect(await screen.findByText('2 buckets')).toBeInTheDocument();
});

it('jumps through the breadcrumb to a folder, the bucket root and the bucket list', async () => {
  answer();
  await openBucket();
  fireEvent.click(screen.getByText('avatars'));
  fireEvent.click(await screen.findByText('2024'));
  await screen.findByText('This folder is empty');
  const crumb = (name: string) =>
    within(screen.getByRole('navigation', { name: 'Breadcrumb' })).getByRole('button', { name });
  fireEvent.click(crumb('avatars'));
  await waitFor(() => expect(rowNames()).toEqual(['2024', 'me.jpg', 'notes.txt']));
  fireEvent.click(crumb('media'));
  await waitFor(() => expect(rowNames()).toEqual(['avatars', 'logo.png', 'README']));
  fireEvent.click(crumb('Storage'));
  expect(await screen.findByText('2 buckets')).toBeInTheDocument();
});

it('previews a picture inside a folder by its object path, with open and download links', async () => {
  answer();
  await openBucket();
  fireEvent.click(screen.getByText('avatars'));
  await waitFor(() => expect(rowNames()).toContain('me.jpg'));
  const meRow = screen.getByText('me.jpg').closest('tr') as HTMLElement;
  fireEvent.click(within(meRow).getByRole('button', { name: 'View file' }));
  const dialog = await screen.findByRole('dialog', { name: 'me.jpg' });
  expect(requests('get-signed-url')).toEqual([
    { project_id: 'p1', action: 'get-signed-url', table: 'media', search: 'avatars/me.jpg' },
  ]);
  expect(within(dialog).getByRole('img')).toHaveAttribute(
    'src',
    expect.stringContaining('/media/avatars/me.jpg?token=t'),
  );
  expect(within(dialog).getByRole('link', { name: 'Open in new tab' })).toHaveAttribute(
    'href',
    expect.stringMatching(/avatars\/me\.jpg\?token=t$/),
  );
  const download = within(dialog).getByRole('link', { name: 'Download' });
  expect(download).toHaveAttribute('href', expect.stringContaining('download=x'));
  expect(download).toHaveAttribute('download', 'me.jpg');
});

it.each([
  ['text', 'notes.txt', { text: 'hello there', truncated: false }, 'hello there', null],
  [
    'long text',
    'notes.txt',
    { text: 'the start', truncated: true },
    'the start',
    'Only the beginning of this file is shown. Download it to see all of it.',
  ],
  [
    'unreadable text',
    'notes.txt',
    new Error('Storage refused'),
    'Failed to load file content',
    null,
  ],
])('previews %s through the backend', async (_, name, textAnswer, shown, note) => {
  answer({
    'get-file-text': (b) => {
      expect(b).toMatchObject({ table: 'media', search: `avatars/${name}` });
      if (textAnswer instanceof Error) throw textAnswer;
      return textAnswer;
    },
  });
  await openBucket();
  fireEvent.click(screen.getByText('avatars'));
  await waitFor(() => expect(rowNames()).toContain(name));
  const row = screen.getByText(name).closest('tr') as HTMLElement;
  fireEvent.click(within(row).getByRole('button', { name: 'View file' }));
  const dialog = await screen.findByRole('dialog', { name });
  expect(await within(dialog).findByText(shown)).toBeInTheDocument();
  if (note) expect(within(dialog).getByText(note)).toBeInTheDocument();
  else expect(within(dialog).queryByText(/Only the beginning/)).not.toBeInTheDocument();
});

it('offers no preview of a file without a known kind', async () => {
  answer();
  await openBucket();
  const row = screen.getByText('README').closest('tr') as HTMLElement;
  fireEvent.click(within(row).getByRole('button', { name: 'View file' }));
  const dialog = await screen.findByRole('dialog', { name: 'README' });
  expect(within(dialog).getByText('Direct preview not available for this file type')).toBeVisible();
  expect(requests('get-file-text')).toHaveLength(0);
});

it('logs a failed signed address and opens nothing', async () => {
  const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
  answer({
    'get-signed-url': () => {
      throw new Error('Object not found');
    },
  });
  await openBucket();
  const row = screen.getByText('logo.png').closest('tr') as HTMLElement;
  const view = within(row).getByRole('button', { name: 'View file' });
  fireEvent.click(view);
  await waitFor(() =>
    expect(logged).toHaveBeenCalledWith('Failed to get preview URL:', expect.any(Error)),
  );
  expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  expect(view).toBeEnabled();
  logged.mockRestore();
});

describe('empty and failed lists', () => {
  it('shows no buckets and asks for none without a stored Supabase URL', async () => {
    connection.supabase_url = null;
    answer();
    open();
    expect(await screen.findByText('No storage buckets found')).toBeInTheDocument();
    expect(screen.getByText('0 buckets')).toBeInTheDocument();
    expect(requests('list-buckets')).toHaveLength(0);
  });

  it.each([
    [
      'a failed bucket list',
      { 'list-buckets': () => Promise.reject(new Error('down')) },
      'No storage buckets found',
    ],
    [
      'an empty bucket list',
      { 'list-buckets': () => ({ buckets: [] }) },
      'No storage buckets found',
    ],
  ])('leaves the empty state for %s', async (_, overrides, text) => {
    answer(overrides);
    open();
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it('leaves the empty folder state when a listing fails', async () => {
    answer({ 'list-bucket-files': () => Promise.reject(new Error('Bucket not found')) });
    open();
    fireEvent.click(await screen.findByRole('button', { name: /media/ }));
    expect(await screen.findByText('This folder is empty')).toBeInTheDocument();
  });
});
