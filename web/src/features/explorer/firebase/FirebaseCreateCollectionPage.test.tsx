import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { toast } from '@/components/ui/use-toast';
import { renderRoutes } from '@/features/accounts/testing';
import { workspaceKeys } from '@/features/project-workspace/keys';
import { FirebaseCreateCollectionPage } from './FirebaseCreateCollectionPage';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/components/ui/use-toast', () => ({ toast: vi.fn() }));
vi.mock('@/features/projects/hooks', () => ({
  useProject: () => ({ data: { id: 'p1', name: 'Shop', db_provider: 'firebase' } }),
}));

vi.setConfig({ testTimeout: 20_000 });

const call = vi.mocked(callService);
type Body = Record<string, unknown>;

const creations = () =>
  call.mock.calls
    .filter(([, body]) => (body as Body).action === 'create-collection')
    .map(([, body]) => body as Body);

function open() {
  const view = renderRoutes(
    { '/project/:id/firebase-create-collection': <FirebaseCreateCollectionPage /> },
    { at: '/project/p1/firebase-create-collection' },
  );
  fireEvent.click(screen.getByRole('button', { name: /New Collection/ }));
  return view;
}

async function chooseTemplate(name: string) {
  fireEvent.click(await screen.findByRole('button', { name: new RegExp(name) }));
  await screen.findByText('Customize Collection');
  return screen.getByLabelText('Collection Name *');
}

const clickCreate = () =>
  fireEvent.click(screen.getByRole('button', { name: 'Create Collection' }));

beforeEach(() => {
  vi.clearAllMocks();
  call.mockResolvedValue({ collection: 'x', document_id: 'd1' });
});

it('creates Blog Posts as blog_posts, refreshes the sidebar list and starts over', async () => {
  const { queryClient } = open();
  // A sidebar list of this project that must be refetched, and one of another project that must not.
  const sidebar = workspaceKeys.tablesList('p1', 'firebase');
  const other = workspaceKeys.tablesList('p2', 'firebase');
  queryClient.setQueryData(sidebar, ['posts']);
  queryClient.setQueryData(other, ['posts']);

  expect(await chooseTemplate('Blog Posts')).toHaveValue('blog_posts');
  clickCreate();
  await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
  expect(creations()).toHaveLength(1);
  expect(creations()[0]).toMatchObject({ project_id: 'p1', collection_name: 'blog_posts' });
  expect(
    (creations()[0].fields as Body[]).map((f) => `${String(f.name)}:${String(f.type)}`),
  ).toEqual([
    'title:string',
    'content:string',
    'author:string',
    'slug:string',
    'tags:array',
    'published:boolean',
    'viewCount:integer',
    'createdAt:timestamp',
    'updatedAt:timestamp',
  ]);
  expect(toast).toHaveBeenCalledWith({ title: 'Collection "blog_posts" created successfully!' });
  expect(queryClient.getQueryState(sidebar)?.isInvalidated).toBe(true);
  expect(queryClient.getQueryState(other)?.isInvalidated).toBe(false);

  // Opened again: back at the templates.
  fireEvent.click(screen.getByRole('button', { name: /New Collection/ }));
  expect(await screen.findByText('Choose Collection Template')).toBeInTheDocument();
});

it('refuses the proposed "tasks/todo" until edited, then sends the trimmed name and named fields', async () => {
  open();
  const name = await chooseTemplate('Tasks/Todo');
  expect(name).toHaveValue('tasks/todo');
  clickCreate();
  expect(toast).toHaveBeenLastCalledWith({
    variant: 'destructive',
    title: 'Collection name can only contain letters, numbers, underscores, and hyphens',
  });
  expect(creations()).toHaveLength(0);

  fireEvent.change(name, { target: { value: '  tasks ' } });
  fireEvent.click(screen.getByRole('button', { name: /Add Field/ }));
  clickCreate();
  await waitFor(() => expect(creations()).toHaveLength(1));
  // The added row stayed blank and is left out.
  expect(creations()[0].collection_name).toBe('tasks');
  expect((creations()[0].fields as Body[]).length).toBe(9);
});

it('keeps the form when creation fails and shows the backend message', async () => {
  call.mockRejectedValue(new Error('Permission denied on Firestore'));
  open();
  fireEvent.click(await screen.findByRole('button', { name: 'Create Blank Collection' }));
  const name = screen.getByLabelText('Collection Name *');
  fireEvent.change(name, { target: { value: 'audit' } });
  fireEvent.change(screen.getByLabelText('Field 1 name'), { target: { value: '2fa' } });
  clickCreate();
  expect(toast).toHaveBeenLastCalledWith({
    variant: 'destructive',
    title: 'Invalid field name: "2fa". Must start with a letter or underscore.',
  });

  fireEvent.change(screen.getByLabelText('Field 1 name'), { target: { value: 'id' } });
  clickCreate();
  await waitFor(() =>
    expect(toast).toHaveBeenLastCalledWith({
      variant: 'destructive',
      title: 'Permission denied on Firestore',
    }),
  );
  const dialog = screen.getByRole('dialog');
  expect(within(dialog).getByLabelText('Collection Name *')).toHaveValue('audit');

  // Cancel resets: the next opening starts at the templates with a blank draft.
  fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
  fireEvent.click(screen.getByRole('button', { name: /New Collection/ }));
  fireEvent.click(await screen.findByRole('button', { name: 'Create Blank Collection' }));
  expect(screen.getByLabelText('Collection Name *')).toHaveValue('');
});
