import { act, render } from '@testing-library/react';
import { callProjectProxy } from '@/backend/proxies/shared';
import { ADA, signedIn } from '@/features/accounts/testing';
import { AuthContext } from '@/shared/session';
import { NotificationSync } from './NotificationSync';
import { FIRST_SYNC_MS, SYNC_EVERY_MS } from './syncTicker';

vi.mock('@/backend/proxies/shared', () => ({ callProjectProxy: vi.fn(async () => ({})) }));
let mockProjects: { id: string }[] | undefined = [{ id: 'p1' }];
vi.mock('@/features/projects/hooks', () => ({ useProjects: () => ({ data: mockProjects }) }));

const sync = vi.mocked(callProjectProxy);

function mount() {
  const view = render(
    <AuthContext.Provider value={signedIn()}>
      <NotificationSync />
    </AuthContext.Provider>,
  );
  const as = (user: typeof ADA | null) =>
    view.rerender(
      <AuthContext.Provider value={signedIn({}, user)}>
        <NotificationSync />
      </AuthContext.Provider>,
    );
  return { ...view, as };
}

const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers();
  sync.mockClear();
  mockProjects = [{ id: 'p1' }];
});
afterEach(() => vi.useRealTimers());

it('asks for every project with the generation action', async () => {
  mockProjects = [{ id: 'p1' }, { id: 'p2' }];
  mount();
  await wait(FIRST_SYNC_MS);
  expect(sync.mock.calls.map(([body]) => body)).toEqual([
    { project_id: 'p1', action: 'sync-insert-notifications' },
    { project_id: 'p2', action: 'sync-insert-notifications' },
  ]);
});

it('reads the newest project list at each round without restarting', async () => {
  const view = mount();
  await wait(FIRST_SYNC_MS);
  mockProjects = [{ id: 'p1' }, { id: 'p3' }];
  view.as(ADA);
  await wait(SYNC_EVERY_MS - FIRST_SYNC_MS);
  expect(sync.mock.calls.map(([body]) => body.project_id)).toEqual(['p1', 'p1', 'p3']);
});

it('stops on sign-out and starts a fresh 5-second wait on the next sign-in', async () => {
  const view = mount();
  await wait(FIRST_SYNC_MS);
  expect(sync).toHaveBeenCalledTimes(1);
  view.as(null);
  await wait(3 * SYNC_EVERY_MS);
  expect(sync).toHaveBeenCalledTimes(1);
  view.as(ADA);
  await wait(FIRST_SYNC_MS - 1);
  expect(sync).toHaveBeenCalledTimes(1);
  await wait(1);
  expect(sync).toHaveBeenCalledTimes(2);
  view.unmount();
  await wait(3 * SYNC_EVERY_MS);
  expect(sync).toHaveBeenCalledTimes(2);
});
