import type { ReactNode } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { useUser360DeleteLink } from './deleteLink';
import { user360Keys } from './keys';
import { useUser360SaveEntity } from './saveEntity';
import { useUser360SaveRelationship, useUser360SaveRelationships } from './saveRelationship';
import { useUser360SaveResource } from './saveResource';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));

// Cached reads of two projects; a write in p1 must leave p2 alone.
const cached = [
  user360Keys.entity('p1'),
  user360Keys.links('p1'),
  user360Keys.users('p1', 2, 'ada'),
  user360Keys.profile('p1', '7'),
  user360Keys.entity('p2'),
  user360Keys.links('p2'),
  user360Keys.users('p2', 0, ''),
  user360Keys.profile('p2', '7'),
];

function setup() {
  const queryClient = new QueryClient();
  for (const key of cached) queryClient.setQueryData(key, {});
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>
  );
  const stale = () =>
    cached.filter((key) => queryClient.getQueryState(key)?.isInvalidated).map((k) => k.join('/'));
  return { wrapper, stale };
}

const relationship = { table_name: 'orders', foreign_key_column: 'user_id', label: '' };

it.each([
  [
    'saving the user table',
    () => useUser360SaveEntity('p1'),
    {
      table_name: 'profiles',
      primary_key_column: 'id',
      display_column: '',
      avatar_column: '',
      tracking_mode: 'auto',
    },
    ['user-entity/p1', 'user360-users/p1/2/50/ada', 'user360-profile/p1/7'],
  ],
  [
    'adding a related table',
    () => useUser360SaveRelationship('p1'),
    relationship,
    ['user-relationships/p1', 'user360-profile/p1/7'],
  ],
  [
    'adding scanned tables',
    () => useUser360SaveRelationships('p1'),
    [relationship],
    ['user-relationships/p1', 'user360-profile/p1/7'],
  ],
  [
    'adding a file table',
    () => useUser360SaveResource('p1'),
    { table_name: 'files', file_url_column: 'url', user_reference_column: 'owner_id' },
    ['user-relationships/p1', 'user360-profile/p1/7'],
  ],
  [
    'removing a link',
    () => useUser360DeleteLink('p1'),
    { id: 'r1', type: 'relationship' },
    ['user-relationships/p1', 'user360-profile/p1/7'],
  ],
])('%s re-reads what it changes, in its project only', async (_, hook, input, expected) => {
  vi.mocked(callService).mockResolvedValue({ success: true });
  const { wrapper, stale } = setup();
  const { result } = renderHook(hook as () => { mutateAsync: (v: unknown) => Promise<unknown> }, {
    wrapper,
  });
  await act(() => result.current.mutateAsync(input));
  expect(stale()).toEqual(expected);
});

it('fails a write whose answer carries an error text', async () => {
  vi.mocked(callService).mockResolvedValue({ error: 'Column "nope" does not exist in orders' });
  const { wrapper, stale } = setup();
  const { result } = renderHook(() => useUser360SaveRelationship('p1'), { wrapper });
  await expect(act(() => result.current.mutateAsync(relationship))).rejects.toThrow(
    'Column "nope" does not exist in orders',
  );
  expect(stale()).toEqual([]);
});
